#pragma once

#include <cstdint>
#include <string>

// Read-only look into the shop's SQLite file, to check what a request stored.
class ShopStore
{
public:
    explicit ShopStore(std::string databasePath);

    // The first column of the first row of a query without parameters,
    // or -1 when the query fails.
    std::int64_t scalar(const std::string& sql) const;
    std::string text(const std::string& sql) const;
    std::int64_t orderCount() const { return scalar("SELECT COUNT(*) FROM orders"); }

private:
    std::string path;
};
