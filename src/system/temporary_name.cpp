#include "system/temporary_name.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace recpack {
namespace {

constexpr std::size_t kMaxNameBytes = 255;

constexpr std::size_t kRandomCharacters = 12;

// SplitMix64: spreads every bit of its input over the whole result.
std::uint64_t mix(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15U;
    value = (value ^ (value >> 30U)) * 0xBF58476D1CE4E5B9U;
    value = (value ^ (value >> 27U)) * 0x94D049BB133111EBU;
    return value ^ (value >> 31U);
}

// Runs that share a folder need different names, even with equal process numbers in
// separate containers: the clock's nanoseconds, an address that the system places at random
// and a count of the names this process made differ between them. A name that is taken
// anyway costs one more try: names are created exclusively, never taken over.
std::string randomPart()
{
    static std::atomic<std::uint64_t> made{0};
    const auto now = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const int local = 0;
    std::uint64_t bits = mix(now ^ mix(reinterpret_cast<std::uintptr_t>(&local)) ^ mix(made.fetch_add(1) + 1));
    constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuv";
    std::string part(kRandomCharacters, '0');
    for (char& c : part) {
        c = kDigits[bits % kDigits.size()];
        bits /= kDigits.size();
    }
    return part;
}

RandomPartSource source = randomPart;

// The longest prefix of name within the given bytes that does not cut a UTF-8 character.
std::string_view cutOnCharacter(std::string_view name, std::size_t bytes)
{
    if (name.size() <= bytes) {
        return name;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    return name.substr(0, end);
}

}  // namespace

std::string temporaryPathFor(std::string_view folder, std::string_view name)
{
    const std::string ending = ".recpack-" + source() + ".tmp";
    std::string path(folder);
    path += '.';
    path += cutOnCharacter(name, kMaxNameBytes - 1 - ending.size());
    path += ending;
    return path;
}

std::string createUnderNewName(std::string_view folder, std::string_view name,
                               const std::function<NameTry(const std::string&)>& tryName)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = temporaryPathFor(folder, name);
        switch (tryName(candidate)) {
        case NameTry::created:
            return candidate;
        case NameTry::taken:
            break;
        case NameTry::refused:
            return {};
        }
    }
    return {};
}

namespace {

std::int64_t steadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepFor(std::int64_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

WaitClock systemWaitClock()
{
    return {steadyMilliseconds, sleepFor};
}

bool waitBounded(const std::function<bool()>& attempt, std::int64_t waitMilliseconds, std::int64_t pollMilliseconds,
                 const WaitClock& clock)
{
    const std::int64_t deadline = clock.milliseconds() + waitMilliseconds;
    while (!attempt()) {
        if (clock.milliseconds() >= deadline) {
            return false;
        }
        clock.pause(pollMilliseconds);
    }
    return true;
}

RandomPartSource replaceRandomPartSource(RandomPartSource replacement)
{
    const RandomPartSource previous = source;
    source = replacement;
    return previous;
}

}  // namespace recpack
