// The round picture at the top of the contact card: the contact's photo
// when it has one that decodes, else its initials on a grey disc (also for
// photo bytes that are no image, and for a picture past the pixel bound of
// ImageUtil, which is not decoded). Main thread only.
#pragma once

#include <QPixmap>

#include "platform/contacts/DevContact.h"

class ContactCardPhoto {
  public:
    // A square pixmap `size` pixels wide.
    static QPixmap pixmap(const DevContact& contact, int size);
    // What the disc shows without a photo: the first letters of the given and
    // family names in the order the name is shown (DevContactFormatter), or
    // the first letter of the name shown when it has neither.
    static QString initials(const DevContact& contact);
};
