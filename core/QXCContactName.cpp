/*
 * Holds a name as separate parts, each passed through util_trim at construction, and joins parts
 * into one string in either of two orders.
 */
#include "core/QXCContactName.h"

#include "core/QXCUtil.h"

namespace {

// An empty part adds no separator, so gaps leave no leading or doubled space.
void name_join_part(std::string& result, const std::string& part) {
    if (part.empty()) return;
    if (!result.empty()) result += ' ';
    result += part;
}

}  // namespace

QXCContactName::QXCContactName(const std::string& prefix, const std::string& first,
                               const std::string& middle, const std::string& last,
                               const std::string& suffix)
    : prefix(prefix), first(first), middle(middle), last(last), suffix(suffix) {
    // `this->` is needed: the bare name means the const parameter, not the member.
    util_trim(this->prefix);
    util_trim(this->first);
    util_trim(this->middle);
    util_trim(this->last);
    util_trim(this->suffix);
}

bool QXCContactName::isEmpty() const {
    return prefix.empty() && first.empty() && middle.empty() && last.empty() && suffix.empty();
}

std::string QXCContactName::compose(int32_t nameOrder) const {
    std::string result = prefix;
    // With "Dr", "Ann", no middle and "Lee", 0 gives "Dr Lee Ann", any other value "Dr Ann Lee".
    if (nameOrder != 0) {
        name_join_part(result, first);
        name_join_part(result, middle);
        name_join_part(result, last);
    } else {
        name_join_part(result, last);
        name_join_part(result, middle);
        name_join_part(result, first);
    }
    return result;
}
