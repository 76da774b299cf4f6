// Names of contacts as lists show them: which name comes first and the full
// name in that order.
#pragma once

#include <string>

#include "platform/contacts/DevContact.h"

class DevContactFormatter {
  public:
    // The keys a contact must have been fetched with for the operations below.
    static constexpr DevFetchKeys kRequiredKeys = kDevKeyNames;

    // FamilyNameFirst for names written family name first (as in Chinese,
    // Japanese or Korean), else GivenNameFirst.
    static DevNameOrder nameOrder(const DevContact& contact);

    // Prefix, given, middle and family name and suffix in the name order,
    // separated by blanks, as the contact lists write a name (family name
    // first: "山田 太郎", "Åberg 李"). An organisation, or a person without any name part, gives the
    // organisation name; the empty text when there is none.
    static std::string displayName(const DevContact& contact);
};
