// Button and action texts in Qt take "&" as the mark of a keyboard
// mnemonic: "Show & Sync" would be drawn "Show _Sync" and "Tom & Jerry"
// lose its "&". Every text that comes from the user, a book, a contact or
// the string tables goes into a button through escaped(), so that it is
// drawn as it is; shown() gives what such a text draws as.
#pragma once

#include <QString>

class MnemonicText {
  public:
    // Every "&" doubled: drawn as one "&", no mnemonic.
    static QString escaped(const QString& text);
    // The text a button draws for `text`: "&&" is "&", a lone "&" vanishes.
    static QString shown(const QString& text);
};
