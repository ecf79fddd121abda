// libcurl's functions, loaded on first use (see SharedLibrary.h) and shared by every HTTPS request
// of the program; curl_global_init has run once when the table is first returned.
#pragma once

#include <curl/curl.h>

namespace pellam::platform {

// Debian 12's libcurl4-openssl-dev.
inline constexpr char kCurlSoname[] = "libcurl.so.4";

struct CurlFunctions {
    decltype(&curl_global_init) globalInit;
    decltype(&curl_easy_init) easyInit;
    // Variadic: called through the pointer like the function itself.
    decltype(&curl_easy_setopt) easySetopt;
    decltype(&curl_easy_perform) easyPerform;
    decltype(&curl_easy_getinfo) easyGetinfo;
    decltype(&curl_easy_cleanup) easyCleanup;
    decltype(&curl_multi_init) multiInit;
    decltype(&curl_multi_setopt) multiSetopt;
    decltype(&curl_multi_add_handle) multiAddHandle;
    decltype(&curl_multi_remove_handle) multiRemoveHandle;
    decltype(&curl_multi_socket_action) multiSocketAction;
    decltype(&curl_multi_info_read) multiInfoRead;
    decltype(&curl_multi_cleanup) multiCleanup;
};

// The table, or null when libcurl could not be loaded (the reason went to standard error).
// Safe to call from any thread.
const CurlFunctions* curlFunctions();

}  // namespace pellam::platform
