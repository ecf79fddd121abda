/*
 * Loads libcurl on first request, resolves the easy and multi functions into a CurlFunctions
 * table, and runs curl_global_init once before handing the table out.
 */
#include "platform/libraries/CurlFunctions.h"

#include "platform/libraries/SharedLibrary.h"

namespace pellam::platform {

namespace {

// A name that fails to resolve marks the whole library failed, so table() returns null instead of
// a table with gaps.
void resolveCurl(SharedLibrary& library, CurlFunctions& curl) {
    library.resolve(curl.globalInit, "curl_global_init");
    library.resolve(curl.easyInit, "curl_easy_init");
    library.resolve(curl.easySetopt, "curl_easy_setopt");
    library.resolve(curl.easyPerform, "curl_easy_perform");
    library.resolve(curl.easyGetinfo, "curl_easy_getinfo");
    library.resolve(curl.easyCleanup, "curl_easy_cleanup");
    library.resolve(curl.multiInit, "curl_multi_init");
    library.resolve(curl.multiSetopt, "curl_multi_setopt");
    library.resolve(curl.multiAddHandle, "curl_multi_add_handle");
    library.resolve(curl.multiRemoveHandle, "curl_multi_remove_handle");
    library.resolve(curl.multiSocketAction, "curl_multi_socket_action");
    library.resolve(curl.multiInfoRead, "curl_multi_info_read");
    library.resolve(curl.multiCleanup, "curl_multi_cleanup");
}

}  // namespace

const CurlFunctions* curlFunctions() {
    // Initialised once, by the first caller, while any other waits.
    static const CurlFunctions* const curl = [] {
        static const LibraryFunctions<CurlFunctions> library(kCurlSoname, resolveCurl);
        const CurlFunctions* table = library.table();
        if (table)
            table->globalInit(CURL_GLOBAL_DEFAULT);
        return table;
    }();
    return curl;
}

}  // namespace pellam::platform
