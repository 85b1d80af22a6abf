// What the host makes of a file's name as text, the same on every system:
// the names Windows keeps for its devices (and the trailing dots and blanks
// it drops), and a path shown in the UTF-8 log.
#ifndef KALVENOR_HOST_SYSTEM_FILE_NAMES_H_
#define KALVENOR_HOST_SYSTEM_FILE_NAMES_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvenor::host {

// Why Windows would not open path as a file of that name, or empty: a
// phrase that follows the path or the option ("names the Windows device
// AUX, not a file", "ends in a dot or a blank, which Windows drops from a
// file's name", "is in the device namespace \\.\ of Windows"). The
// last part of the path (after the last \ or /, or after a drive's colon)
// is a device's name: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9 or
// COM/LPT with a superscript 1, 2 or 3, in any case, alone or before an
// extension, also with blanks before the extension or dots and blanks
// after; or it ends in a dot or a blank, which Windows drops (the file
// would then not be the one its lock file names). A path in the device
// namespace (\\.\) is refused too. Pure text: tested on every system,
// applied on Windows.
std::string WindowsNameProblem(std::string_view path);

// The byte count of the valid UTF-8 sequence that starts at text[at] (1 to
// 4), or 0 when the bytes there do not decode (a stray continuation byte,
// an overlong form, a surrogate, beyond U+10FFFF, cut short).
size_t Utf8SequenceLength(std::string_view text, size_t at);

// The text with every byte that does not decode as UTF-8 written as \xNN
// (capital hex digits), so that a path of other bytes reaches the UTF-8
// log as valid text; valid UTF-8 stays as it is.
std::string EscapeUndecodable(std::string_view text);

}  // namespace kalvenor::host

#endif  // KALVENOR_HOST_SYSTEM_FILE_NAMES_H_
