// The cases of WindowsNameProblem (host/reference/system/file_names.h), one
// table for both systems: the unit tests run it on Linux, and
// file_names_check.cpp runs it as a Windows program under Wine (stage 77).
#ifndef KALVENOR_TESTS_HOST_SYSTEM_FILE_NAME_CASES_H_
#define KALVENOR_TESTS_HOST_SYSTEM_FILE_NAME_CASES_H_

namespace kalvenor::host::testing {

struct WindowsNameCase {
  const char* path;
  const char* problem;  // "" for a name Windows opens as a file
};

inline constexpr WindowsNameCase kWindowsNameCases[] = {
    // The devices, alone and with an extension, in any case.
    {"CON", "names the Windows device CON, not a file"},
    {"nul", "names the Windows device NUL, not a file"},
    {"Prn.txt", "names the Windows device PRN, not a file"},
    {"C:\\t\\aux.db", "names the Windows device AUX, not a file"},
    {"C:\\t\\aux.csv", "names the Windows device AUX, not a file"},
    {"com1.db", "names the Windows device COM1, not a file"},
    {"D:/data/LPT9.log", "names the Windows device LPT9, not a file"},
    {"com9", "names the Windows device COM9, not a file"},
    {"C:\\t\\con.tar.gz", "names the Windows device CON, not a file"},
    // The superscript digits (UTF-8), which Windows also counts.
    {"COM\xC2\xB9", "names the Windows device COM\xC2\xB9, not a file"},
    {"lpt\xC2\xB3.db", "names the Windows device LPT\xC2\xB3, not a file"},
    {"com\xC2\xB2.log", "names the Windows device COM\xC2\xB2, not a file"},
    // What Windows strips or ends the name at: blanks before the
    // extension, dots and blanks after, a colon (a device's or a stream's).
    {"aux .db", "names the Windows device AUX, not a file"},
    {"NUL.", "names the Windows device NUL, not a file"},
    {"con  ", "names the Windows device CON, not a file"},
    {"COM1:", "names the Windows device COM1, not a file"},
    {"C:nul", "names the Windows device NUL, not a file"},
    {"\\\\?\\C:\\t\\aux.db", "names the Windows device AUX, not a file"},
    // The device namespace.
    {"\\\\.\\pipe\\kalvenor", "is in the device namespace \\\\.\\ of Windows, not a file"},
    {"\\\\.\\C:\\t\\calls.db", "is in the device namespace \\\\.\\ of Windows, not a file"},
    // A dot or a blank at the end, which Windows drops.
    {"dot.db.", "ends in a dot or a blank, which Windows drops from a file's name"},
    {"C:\\t\\blank.db ", "ends in a dot or a blank, which Windows drops from a file's name"},
    {"calls.csv. .", "ends in a dot or a blank, which Windows drops from a file's name"},
    // Names that only look like devices, and the folders of a path.
    {"console.db", ""},
    {"com10.db", ""},
    {"com0", ""},
    {"lpt", ""},
    {"auxiliary.log", ""},
    {"nul_calls.csv", ""},
    {"com\xC2\xB4.db", ""},
    {"C:\\con\\calls.db", ""},
    {"C:\\aux.d\\calls.db", ""},
    {"C:\\t\\.calls", ""},
    {"C:\\t\\calls.db", ""},
    {"calls.db", ""},
    {"C:\\t\\", ""},
    {"-", ""},
    {"", ""},
};

}  // namespace kalvenor::host::testing

#endif  // KALVENOR_TESTS_HOST_SYSTEM_FILE_NAME_CASES_H_
