#include "PayCommand.h"

#include "ShopDatabase.h"

#include <cstdio>
#include <filesystem>

int PayCommand::run(const std::string& databasePath, const std::string& orderNo)
{
    std::error_code ec;
    // Never create an empty shop here: a typo in --data-dir must show up.
    if (!std::filesystem::exists(databasePath, ec)) {
        std::fprintf(stderr, "no shop database at %s\n", databasePath.c_str());
        return 2;
    }
    ShopDatabase db;
    std::string error;
    // Only a file the shop made is touched, and never its schema: a wrong
    // path must not turn someone else's database into a shop's.
    if (!db.openExisting(databasePath, error)) {
        std::fprintf(stderr, "refusing %s: %s; nothing was changed\n", databasePath.c_str(), error.c_str());
        return 2;
    }
    switch (db.markPaid(orderNo, "shell")) {
    case ShopDatabase::PayResult::Paid: {
        const auto order = db.order(orderNo);
        std::printf("order %s paid at %s\n", orderNo.c_str(), order ? order->updatedAt.c_str() : "");
        return 0;
    }
    case ShopDatabase::PayResult::AlreadyPaid:
        std::printf("order %s was already paid\n", orderNo.c_str());
        return 0;
    case ShopDatabase::PayResult::Unknown:
        std::fprintf(stderr, "no order %s\n", orderNo.c_str());
        return 1;
    case ShopDatabase::PayResult::Failed:
        break;
    }
    std::fprintf(stderr, "could not update order %s\n", orderNo.c_str());
    return 2;
}
