// What one spreadsheet column means to the old version: the contact field, the
// label of a field or the value part of a field it carries, under which header,
// with which date format. Serves import maps, Custom export columns and stored
// maps. The class also owns the fixed vocabulary of mapping: field numbers
// 0..30, label kinds 0..7, value kinds 0..14, the label words of each kind,
// the offered date formats, their titles in the current language and the order
// of labels.
//
// Archive: a JSON object with the keys "columnHeader", "mapType", "mapToField",
// "mapToFieldLabel", "mapToFieldValue", "fieldLabel" and "dateFieldFormat";
// an absent text is left out. colIndex, fieldCount and checked are not kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ColumnHeaderMapField {
  public:
    using OptionalText = std::optional<std::string>;

    std::optional<std::string> columnHeader;
    int colIndex = 0;
    int mapType = 0;  // 0 none, 1 field, 2 label of a field, 3 value of a field
    int mapToField = 0;
    int mapToFieldLabel = 0;
    int mapToFieldValue = 0;
    OptionalText fieldLabel;
    OptionalText dateFieldFormat;  // nullopt: the default
    int fieldCount = 0;
    bool checked = false;

    ColumnHeaderMapField() = default;

    // Constructors.
    static ColumnHeaderMapField initWithColumnHeaderNoMapped(const OptionalText& header);
    static ColumnHeaderMapField initWithColumnHeader(const OptionalText& header, int mapToField,
                                                     const OptionalText& fieldLabel, int count);
    static ColumnHeaderMapField initWithColumnHeader(const OptionalText& header, int mapToField,
                                                     const OptionalText& fieldLabel);
    static ColumnHeaderMapField initWithColumnHeader(const OptionalText& header, int mapToField);
    static ColumnHeaderMapField initWithColumnHeaderCount(const OptionalText& header,
                                                          int mapToField, int count);
    static ColumnHeaderMapField initWithColumnHeader(const OptionalText& header, int mapToField,
                                                     const OptionalText& fieldLabel,
                                                     const OptionalText& dateFieldFormat);
    static ColumnHeaderMapField initWithColumnHeaderMapToFieldLabel(const OptionalText& header,
                                                                    int mapToFieldLabel);
    static ColumnHeaderMapField initWithColumnHeaderMapToFieldValue(const OptionalText& header,
                                                                    int mapToFieldValue);

    // Copying (fieldCount and checked are not copied).
    void copyTo(ColumnHeaderMapField& other) const;
    void copyToExceptColumnHeader(ColumnHeaderMapField& other) const;

    // Comparison.
    bool sameAs(const ColumnHeaderMapField& other) const;
    // True when the texts differ (exactly one absent, or both present and unequal).
    static bool stringCompare(const OptionalText& a, const OptionalText& b);
    static bool stringCaseInsensitiveCompare(const OptionalText& a, const OptionalText& b);
    static std::string orderPrefixOfLabel(const OptionalText& label);
    // Negative, 0 or positive.
    static int compareLabel(const OptionalText& a, const OptionalText& b);
    int compareByFieldAndLabel(const ColumnHeaderMapField& other) const;
    static bool isCustomLabel(const OptionalText& label);

    // Titles in the current language ("" for numbers outside the tables).
    static std::string localizedMapType(int mapType);
    static std::vector<std::string> allLocalizedMapTypes();
    static std::string localizedTitleOfField(int field);
    static std::vector<std::string> allLocalizedTitleOfFields();
    static std::string localizedTitleOfFieldLabel(int kind);
    static std::vector<std::string> allLocalizedTitleOfFieldLabels();
    static std::string localizedTitleOfFieldValue(int kind);
    static std::vector<std::string> allLocalizedTitleOfFieldValues();
    static std::string localizedFieldLabel(const std::string& englishLabel);

    // Label words per kind, English and localized.
    static std::vector<std::string> allPhoneNumberLabels();
    static std::vector<std::string> allEmailAddressLabels();
    static std::vector<std::string> allWebsiteURLLabels();
    static std::vector<std::string> allIMIDLabels();
    static std::vector<std::string> allRelatedNameLabels();
    static std::vector<std::string> allAssociatedDateLabels();
    static std::vector<std::string> allSocialProfileLabels();
    static std::vector<std::string> allAddressLabels();
    static std::vector<std::string> allLocalizedPhoneNumberLabels();
    static std::vector<std::string> allLocalizedEmailAddressLabels();
    static std::vector<std::string> allLocalizedWebsiteURLLabels();
    static std::vector<std::string> allLocalizedIMIDLabels();
    static std::vector<std::string> allLocalizedRelatedNameLabels();
    static std::vector<std::string> allLocalizedAssociatedDateLabels();
    static std::vector<std::string> allLocalizedSocialProfileLabels();
    static std::vector<std::string> allLocalizedAddressLabels();
    // The English label words of a label kind (empty for an unknown kind).
    static std::vector<std::string> labelsOfKind(int kind);

    static std::vector<std::string> allDateFormats();
    static std::string defaultDateFormat();

    // The language of the titles: the current language, "pt-PT" read as "pt".
    static std::string titleLanguage();

    // Archive.
    std::string archive() const;
    // 0, or -1 when the bytes are no archive of a record (out left unchanged).
    static int unarchive(const std::string& bytes, ColumnHeaderMapField& out);
};
