/*
 * Turns one record's arguments into a RecordRequest. Each argument is first unescaped and checked
 * for 0 bytes. Then the leading --cwd, --source-date-epoch and --output options are taken with
 * their values, and everything after them becomes recpack's arguments. Faults come back as a
 * RequestFault message, not as an exception.
 */
#include "worker/record_request.h"

#include <optional>
#include <string_view>

namespace recpack::worker {
namespace {

// Gives the value of one hexadecimal digit in either case, or -1 for any other character; the
// caller tests for -1 before using the value.
int hexDigit(char digit)
{
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

// The argument that an escaped one stands for, or nothing where an escape is malformed.
std::optional<std::string> unescaped(std::string_view argument)
{
    // A leading "@@" loses one "@", so "@@x" stands for the literal argument "@x" rather than for
    // a flag file.
    if (argument.starts_with("@@")) {
        argument.remove_prefix(1);
    }
    std::string bytes;
    bytes.reserve(argument.size());
    for (std::size_t at = 0; at < argument.size(); ++at) {
        if (argument[at] != '\\') {
            bytes.push_back(argument[at]);
        } else if (at + 1 < argument.size() && argument[at + 1] == '\\') {
            bytes.push_back('\\');
            ++at;
        } else if (at + 3 < argument.size() && argument[at + 1] == 'x' && hexDigit(argument[at + 2]) >= 0 &&
                   hexDigit(argument[at + 3]) >= 0) {
            // Two hex digits give one byte of any value, e.g. "\x2f" becomes '/'; the 0 byte that
            // "\x00" makes is refused by the caller.
            bytes.push_back(static_cast<char>(hexDigit(argument[at + 2]) * 16 + hexDigit(argument[at + 3])));
            at += 3;
        } else {
            return std::nullopt;
        }
    }
    return bytes;
}

}  // namespace

std::variant<RecordRequest, RequestFault> recordRequestOf(std::vector<std::string> arguments)
{
    for (std::string& argument : arguments) {
        std::optional<std::string> bytes = unescaped(argument);
        if (!bytes) {
            return RequestFault{"an argument holds a backslash that is neither \"\\\\\" nor \"\\xHH\""};
        }
        if (bytes->find('\0') != std::string::npos) {
            return RequestFault{"an argument holds a 0 byte, which no program's arguments can"};
        }
        argument = std::move(*bytes);
    }
    RecordRequest request;
    std::size_t at = 0;
    // Options are read until "--" or the first other word. A repeated option keeps its last value,
    // e.g. ["--cwd", "a", "--cwd", "b", "x"] gives folder "b" and recpack arguments ["x"].
    for (; at < arguments.size(); ++at) {
        const std::string_view name = arguments[at];
        std::string* value = nullptr;
        if (name == "--") {
            // "--" itself is dropped, so a following argument that looks like an option goes to
            // recpack as it is.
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
