#include "SqlStatement.h"

#include <sqlite3.h>

#include <cstdio>

SqlStatement::SqlStatement(sqlite3 *db, const char *sql)
    : db_(db)
{
    lastResult_ = sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr);
    if (lastResult_ != SQLITE_OK) {
        std::fprintf(stderr, "sqlite prepare failed: %s\n", sqlite3_errmsg(db_));
        stmt_ = nullptr;
    }
}

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(stmt_);
}

SqlStatement &SqlStatement::bind(int index, const std::string &value)
{
    if (stmt_)
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

SqlStatement &SqlStatement::bind(int index, std::int64_t value)
{
    if (stmt_)
        sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value));
    return *this;
}

bool SqlStatement::step()
{
    if (!stmt_)
        return false;
    lastResult_ = sqlite3_step(stmt_);
    if (lastResult_ == SQLITE_ROW)
        return true;
    if (lastResult_ != SQLITE_DONE && sqlite3_extended_errcode(db_) != SQLITE_CONSTRAINT_UNIQUE)
        std::fprintf(stderr, "sqlite step failed: %s\n", sqlite3_errmsg(db_));
    return false;
}

bool SqlStatement::exec()
{
    step();
    return lastResult_ == SQLITE_DONE;
}

std::int64_t SqlStatement::integer(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

std::string SqlStatement::text(int column) const
{
    const unsigned char *value = sqlite3_column_text(stmt_, column);
    if (!value)
        return {};
    return std::string(reinterpret_cast<const char *>(value),
                       static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}
