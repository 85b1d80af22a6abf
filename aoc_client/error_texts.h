// Croatian texts for libcurl result codes.
#ifndef KALVENOR_AOC_CLIENT_ERROR_TEXTS_H_
#define KALVENOR_AOC_CLIENT_ERROR_TEXTS_H_

#include <string>

namespace kalvenor {

// The text for a libcurl result code; every int has one.
std::string GetErrorText(int code);

}  // namespace kalvenor

#endif  // KALVENOR_AOC_CLIENT_ERROR_TEXTS_H_
