// The suite's name, version and the credit lines its banners show.
#pragma once

namespace korva {

constexpr const char* kSuiteVersion = "2.0";
// Banner lines of our own: the author credit and the maker with its town and telephone number.
constexpr const char* kAuthorCredit = "Written by the korva maintainers";
constexpr const char* kMakerLine = "Harbour Light Software - Millbrook - (555) 010-4242";
constexpr const char* kMakerBanner = "[ Harbour Light Software  Millbrook  (555) 010-4242 ]";

}  // namespace korva
