#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement. Values only ever reach SQL through bind(), never
// through the statement text.
class SqlStatement
{
public:
    SqlStatement(sqlite3* db, const char* sql);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool ok() const { return statement != nullptr; }
    SqlStatement& bind(int index, const std::string& value);
    SqlStatement& bind(int index, std::int64_t value);

    // True while a row is available; false at the end or on error (see error()).
    bool step();
    // Runs a statement that returns no rows; true on success.
    bool exec();
    int lastResult() const { return resultCode; }

    std::int64_t integer(int column) const;
    std::string text(int column) const;

private:
    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
    int resultCode = 0;
};
