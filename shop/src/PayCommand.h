#pragma once

#include <string>

// "veskaro-demo-shop pay ORDER_NO": marks an order paid straight in the
// database, for paying from a shell while the shop runs.
class PayCommand
{
public:
    // Process exit code: 0 paid or already paid, 1 unknown order, 2 no shop
    // database there (missing, or not a shop's: left exactly as it was).
    static int run(const std::string& databasePath, const std::string& orderNo);
};
