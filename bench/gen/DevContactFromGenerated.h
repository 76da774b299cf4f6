// The device store's form of a generated contact, for the benchmarks that
// fill the device contact store with the generator's contacts.
#pragma once

#include "core/QXCContact.h"
#include "platform/contacts/DevContact.h"

// Every field the device store keeps; the photo is read from the contact's
// image file.
DevContact bench_dev_contact(const QXCContact& contact);
