// Files built into the executable, so it serves its pages and default configuration from anywhere.
#pragma once

#include <string_view>

namespace bm::server::embedded {

extern const std::string_view ad_json;      ///< config/ad.json, the default remote configuration
extern const std::string_view privacy_html; ///< policy/privacy.html
extern const std::string_view potocol_html; ///< policy/potocol.html

} // namespace bm::server::embedded
