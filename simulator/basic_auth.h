// HTTP Basic authentication for the simulator.
#pragma once

#include <string>
#include <string_view>

namespace kalvenor::sim {

std::string Base64Encode(std::string_view bytes);

// Equality whose time does not depend on where the texts differ (only on
// their lengths), so that a client cannot find the credentials byte by byte.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// True when the Authorization header value carries the Basic credentials
// user:password. The scheme name is compared ignoring letter case.
bool BasicCredentialsMatch(std::string_view authorization, std::string_view user,
                           std::string_view password);

}  // namespace kalvenor::sim
