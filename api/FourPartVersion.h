#pragma once

#include <QString>

#include <array>

// A version as the Windows version block writes it: four numbers of 0 to
// 65535, "13.7.5.1". Anything else (three parts, signs, blanks, leading "+",
// numbers past 65535) is not a version.
class FourPartVersion
{
public:
    // An invalid version, below every valid one.
    FourPartVersion() = default;

    static FourPartVersion parse(const QString& text);

    bool isValid() const { return valid; }
    QString toString() const;

    // Compares part by part; an invalid version is lower than any valid one.
    int compare(const FourPartVersion& other) const;
    bool operator<(const FourPartVersion& other) const { return compare(other) < 0; }
    bool operator==(const FourPartVersion& other) const { return compare(other) == 0; }

private:
    std::array<quint16, 4> parts{};
    bool valid = false;
};
