/*
 * Wraps one sqlite3 statement from prepare to finalize. The constructor compiles the SQL, bind()
 * fills its parameters, step() or exec() runs it, and integer() and text() read the row step()
 * just reached. A failed prepare leaves a null statement, which bind() and step() skip.
 */
#include "SqlStatement.h"

#include <sqlite3.h>

#include <cstdio>

SqlStatement::SqlStatement(sqlite3* db, const char* sql)
    : db(db)
{
    resultCode = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (resultCode != SQLITE_OK) {
        std::fprintf(stderr, "sqlite prepare failed: %s\n", sqlite3_errmsg(db));
        statement = nullptr;
    }
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(statement);
}

SqlStatement& SqlStatement::bind(int index, const std::string& value)
{
    // SQLITE_TRANSIENT makes sqlite copy the bytes, so value need not outlive this call.
    if (statement)
        sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

SqlStatement& SqlStatement::bind(int index, std::int64_t value)
{
    if (statement)
        sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(value));
    return *this;
}

bool SqlStatement::step()
{
    if (!statement)
        return false;
    resultCode = sqlite3_step(statement);
    if (resultCode == SQLITE_ROW)
        return true;
    // A UNIQUE violation is not printed, but still gives false and stays in lastResult().
    if (resultCode != SQLITE_DONE && sqlite3_extended_errcode(db) != SQLITE_CONSTRAINT_UNIQUE)
        std::fprintf(stderr, "sqlite step failed: %s\n", sqlite3_errmsg(db));
    return false;
}

bool SqlStatement::exec()
{
    step();
    // After a failed prepare resultCode still holds that error, so this is false.
    return resultCode == SQLITE_DONE;
}

std::int64_t SqlStatement::integer(int column) const
{
    return sqlite3_column_int64(statement, column);
}

std::string SqlStatement::text(int column) const
{
    const unsigned char* value = sqlite3_column_text(statement, column);
    if (!value)
        return {};
    return std::string(reinterpret_cast<const char*>(value),
                       static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}
