// The old version's dictionary of spreadsheet column headers and label words in
// ten languages: header text <-> property name ID (with a sequence number such
// as Mobile2, and custom-labelled phone columns such as CarPhone), and label
// words <-> their English form. Built once; read-only afterwards, so any thread
// may look up. The header tables are normalised and case-folded once, at
// construction, so a look-up is one hash probe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class NativePropertyObject {
  public:
    static constexpr int kHeaderCount = 58;
    static constexpr int kLabelCount = 29;
    static constexpr int kCustomPhoneID = 29;

    static NativePropertyObject& shared();
    NativePropertyObject();

    // Header (already normalised by the caller) to ID. 0 when recognised, -1 when not.
    int nativeProperty(const std::string& header, const std::string& language, int& propertyNameID,
                       std::string& customValue, int& seqNo) const;
    // ID to header. 0 when a header was produced, -1 when not.
    int propertyNameID(int propertyNameID, const std::string& language, std::string& header,
                       const std::string& customValue, int seqNo) const;
    bool isCustomProperty(const std::string& header, const std::string& language,
                          int& propertyNameID, std::string& customValue) const;
    bool isCustomPropertyNameID(int propertyNameID, const std::string& language,
                                std::string& header, const std::string& customValue,
                                int seqNo) const;
    int nativeLabel(const std::string& label, const std::string& language,
                    std::string& englishLabel) const;
    int englishLabel(const std::string& label, const std::string& language,
                     std::string& nativeLabel) const;

    // The tables.
    const std::map<std::string, std::vector<std::string>>& nativeProperties() const {
        return nativeProperties_;
    }
    const std::map<std::string, std::vector<std::string>>& nativeLabels() const {
        return nativeLabels_;
    }
    const std::vector<int>& propertyNameIDs() const { return propertyNameIDs_; }
    const std::map<std::string, std::string>& nativePhoneSuffixes() const {
        return nativePhoneSuffixes_;
    }

    // The normalised form of a header: white space trimmed at both ends and
    // every " ", "_", "/", "(", ")", ":" and "." removed.
    static std::string normalizeHeader(const std::string& header);
    // Case-folded text, for case-insensitive comparisons.
    static std::string fold(const std::string& text);

  private:
    const std::vector<std::string>* headersOf(const std::string& language,
                                              std::string& resolved) const;
    int lookUp(const std::string& header, const std::string& foldedHeader,
               const std::string& language, int& propertyNameID, std::string& customValue) const;
    bool customPhone(const std::string& header, const std::string& foldedHeader,
                     const std::string& foldedLanguage, int& propertyNameID,
                     std::string& customValue) const;
    const std::string* suffixOf(const std::string& language) const;

    std::map<std::string, std::vector<std::string>> nativeProperties_;
    std::map<std::string, std::vector<std::string>> nativeLabels_;
    std::vector<int> propertyNameIDs_;
    std::map<std::string, std::string> nativePhoneSuffixes_;

    // Folded normalised header -> first position, per language.
    std::map<std::string, std::unordered_map<std::string, int>> headerIndex_;
    // Folded label -> first position, per language.
    std::map<std::string, std::unordered_map<std::string, int>> labelIndex_;
    // Folded language code -> folded suffix word and its number of characters.
    std::map<std::string, std::pair<std::string, size_t>> foldedSuffixes_;
};
