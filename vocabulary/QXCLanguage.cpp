/*
 * Stores a language's code and name exactly as they are given.
 */
#include "vocabulary/QXCLanguage.h"

QXCLanguage::QXCLanguage(const std::string& code, const std::string& name)
    : code(code), name(name) {}
