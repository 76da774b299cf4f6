// The cloud clients' answer readers on any bytes: the JSON reader and its
// lookups, the error summary of a refused request, the stored sign-in, the
// service times and folder paths.
#include <cstdint>
#include <string>

#include "transfer/cloud/CloudClientUtil.h"
#include "transfer/cloud/CloudHttp.h"
#include "transfer/cloud/CloudTokenStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (std::optional<Json::Value> json = CloudHttp::parseJson(text)) {
        // The members the listings and token answers read.
        for (const char* key : {"entries", "files", "cursor", "has_more", "access_token", "expires_in",
                                "refresh_token", "id", "name", "path_lower", "size", "modified_at"}) {
            const Json::Value& v = CloudHttp::at(*json, {key});
            if (v.isArray()) {
                for (const Json::Value& e : v) {
                    CloudHttp::at(e, {".tag"});
                    CloudHttp::at(e, {"name", "display_name"});
                }
            }
        }
        CloudHttp::jsonText(*json);
    }
    CloudHttpResponse refused;
    refused.status = 409;
    refused.body = text;
    CloudHttp::httpError("the folder listing", refused);
    CloudTokenStore::fromJson(text);
    cloudParseTime(text);
    cloudPathComponents(text);
    cloudListedFileName(text);
    return 0;
}
