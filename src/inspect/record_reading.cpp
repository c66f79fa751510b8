/*
 * Byte reading, fault reporting and the closing report fields that every record reader uses.
 */
#include "inspect/record_reading.h"

#include "inspect/fault_messages.h"
#include "run/fatal_error.h"

namespace recpack::inspect {

std::string readUpTo(InputFile& record, std::uint64_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    // The string starts zero-filled at the full size and is shrunk to the count readAt returns.
    bytes.resize(record.readAt(offset, bytes.data(), size));
    return bytes;
}

void recordFault(const InputFile& record, std::string_view detail)
{
    fatalError(faults::recordFault(record.path(), detail));
}

void addContent(Node& report, std::uint64_t contentOffset, std::uint64_t fileSize)
{
    report.add("contentOffset", Node::number(contentOffset));
    // Unsigned: a contentOffset beyond fileSize would wrap, so callers pass one they have checked.
    report.add("contentLength", Node::number(fileSize - contentOffset));
}

}  // namespace recpack::inspect
