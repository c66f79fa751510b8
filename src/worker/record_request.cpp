#include "worker/record_request.h"

#include <optional>
#include <string_view>

namespace recpack::worker {
namespace {

std::string unescaped(std::string argument)
{
    if (argument.starts_with("@@")) {
        argument.erase(0, 1);
    }
    return argument;
}

}  // namespace

std::variant<RecordRequest, RequestFault> recordRequestOf(std::vector<std::string> arguments)
{
    for (std::string& argument : arguments) {
        if (argument.find('\0') != std::string::npos) {
            return RequestFault{"an argument holds a 0 byte, which no program's arguments can"};
        }
        argument = unescaped(std::move(argument));
    }
    RecordRequest request;
    std::size_t at = 0;
    for (; at < arguments.size(); ++at) {
        const std::string_view name = arguments[at];
        std::string* value = nullptr;
        if (name == "--") {
            ++at;
            break;
        }
        if (name == "--cwd") {
            value = &request.folder;
        } else if (name == "--source-date-epoch") {
            value = &request.sourceDateEpoch.emplace();
        } else if (name == "--output") {
            value = &request.output.emplace();
        } else {
            break;
        }
        if (at + 1 == arguments.size()) {
            return RequestFault{"the worker's option " + std::string(name) + " needs a value"};
        }
        *value = std::move(arguments[++at]);
    }
    request.recpackArguments.assign(std::make_move_iterator(arguments.begin() + static_cast<std::ptrdiff_t>(at)),
                                    std::make_move_iterator(arguments.end()));
    return request;
}

}  // namespace recpack::worker
