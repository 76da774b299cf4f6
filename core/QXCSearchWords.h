// The words a contact is found by in a search of the screens (a book's
// search, a list's search, the search tab): the search text the local store
// keeps for it (QXCContact::getSearchText, unchanged, so that the words
// stored by earlier versions still serve), then its name as the lists show
// it (displayName), so that a name typed in the order it is shown is found
// whatever order its parts are stored in; for a name shown family name first
// (Chinese, Japanese or Korean writing) also that name without its blanks,
// as such names are typed with or without them.
#pragma once

#include <string>

#include "core/QXCContact.h"

// The words, replacing `words`; not folded (the callers fold them).
void qxc_contact_search_words(const QXCContact& contact, std::string& words);
