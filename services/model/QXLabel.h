// The label of a labeled value as the screens see it, over one shared core
// record: its kind, its key (a standard label constant of the device contact
// store, a service name, or the custom label's own text) and its display text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/QXCLabel.h"

// The process-wide table from a lower-case label word ("work", "iphone",
// "skype", "facebook", ...) to the device store's label constant; 43 entries,
// built on first use and never changed afterwards. Any thread may read it.
const std::unordered_map<std::string, std::string>& kLabelKeyTable();

class QXLabel {
  public:
    // Shares the record; when its key is empty, label2Key fills it. A null
    // pointer gets a new default record.
    explicit QXLabel(std::shared_ptr<QXCLabel> record);
    // A new record of the kind with the key, its display text from key2Label.
    static QXLabel initWithTypeCnLabel(int32_t type, const std::string& key);
    // A new record of the kind with the display text, its key from label2Key.
    static QXLabel initWithTypeLabel(int32_t type, const std::string& label);

    // The record itself; valid while this object (or a copy) lives.
    QXCLabel* getQXCLabel() const { return wrapper.get(); }

    int32_t type() const { return wrapper->type; }
    // Setting one of key and label leaves the other as it was.
    std::string key() const;
    std::string label() const;
    void setLabel(const std::string& value);

    // Display text from the key: the word between "_$!<" and ">!$_" when the
    // key holds exactly one "_$!<", else the whole key; trimmed of white space.
    void key2Label();
    // Key from the display text: the table's constant for the trimmed,
    // lower-cased text, else the trimmed text as it was.
    void label2Key();
    // The key's display text in the user's language; the stored label text
    // when the key gives none.
    std::string localizedLabel() const;

  private:
    std::shared_ptr<QXCLabel> wrapper;
};
