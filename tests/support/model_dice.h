// What the output models' seeded sequences are drawn with: the same seed gives the same
// sequence on every machine, so that a failing seed printed by one run replays on another.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <random>

namespace recpack::test {

class Dice {
  public:
    explicit Dice(std::uint64_t seed) : engine_(seed) {}
    int below(int n) { return static_cast<int>(engine_() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T>
    T pick(std::initializer_list<T> values)
    {
        return *(values.begin() + below(static_cast<int>(values.size())));
    }
    // An index into the weights, each as likely as its weight.
    int weighted(std::initializer_list<int> weights)
    {
        int total = 0;
        for (const int weight : weights) {
            total += weight;
        }
        int roll = below(total);
        int index = 0;
        for (const int weight : weights) {
            if (roll < weight) {
                return index;
            }
            roll -= weight;
            ++index;
        }
        return index;
    }

  private:
    std::mt19937_64 engine_;
};

// A number from the environment (RECPACK_MODEL_SEED and the like), or otherwise where unset.
inline std::uint64_t environmentNumber(const char* name, std::uint64_t otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoull(value, nullptr, 10) : otherwise;
}

}  // namespace recpack::test
