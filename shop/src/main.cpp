/*
 * Runs the shop as one process: it parses the options, then prints help, hands over to PayCommand,
 * or serves until SIGINT or SIGTERM. Serving is built up in order (data folder, database,
 * listeners, auto-payer, ready file), and a step that fails ends the start with a message on
 * stderr. The exit code is 2 for bad options, 1 for a failed start and 0 after a stop by signal.
 */
#include "AutoPayer.h"
#include "Clock.h"
#include "PayCommand.h"
#include "ReadyFile.h"
#include "ShopDatabase.h"
#include "ShopOptions.h"
#include "ShopServer.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>

int main(int argc, char** argv)
{
    ShopOptions options;
    std::string error;
    if (!options.parse(argc, argv, error)) {
        std::fprintf(stderr, "veskaro-demo-shop: %s\n\n%s", error.c_str(), ShopOptions::usage().c_str());
        return 2;
    }
    if (options.mode == ShopOptions::Mode::Help) {
        std::printf("%s", ShopOptions::usage().c_str());
        return 0;
    }
    if (options.mode == ShopOptions::Mode::Pay)
        return PayCommand::run(options.databasePath(), options.payOrderNo);

    // Signals are taken by sigwait below, so every thread started from here
    // on must inherit them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Without this, writing to a pipe or socket whose peer has gone could end the whole process.
    std::signal(SIGPIPE, SIG_IGN);

    std::error_code ec;
    std::filesystem::create_directories(options.dataDir, ec);
    // A folder that already exists leaves ec clear, so only a real failure stops here.
    if (ec) {
        std::fprintf(stderr, "veskaro-demo-shop: cannot create %s: %s\n", options.dataDir.c_str(),
                     ec.message().c_str());
        return 1;
    }
    ShopDatabase db;
    if (!db.open(options.databasePath(), true, error) || !db.seedIfEmpty()) {
        std::fprintf(stderr, "veskaro-demo-shop: cannot use %s: %s\n", options.databasePath().c_str(), error.c_str());
        return 1;
    }
    std::printf("data in %s\n", options.databasePath().c_str());
    if (!options.updateManifest.empty()) {
        if (!std::filesystem::is_regular_file(options.updateManifest, ec)) {
            std::fprintf(stderr, "veskaro-demo-shop: no update manifest at %s\n", options.updateManifest.c_str());
            return 1;
        }
        std::printf("update manifest %s served as /update/manifest.json\n", options.updateManifest.c_str());
    }

    // Declared after db, so it is destroyed before the database it refers to.
    ShopServer server(db, options);
    if (!server.start(error)) {
        std::fprintf(stderr, "veskaro-demo-shop: %s\n", error.c_str());
        return 1;
    }
    AutoPayer autoPayer(db, options.autoPaySeconds, Clock::system());
    if (options.autoPaySeconds > 0) {
        std::printf("auto-pay: orders are paid %d s after creation\n", options.autoPaySeconds);
        // Stdout is fully buffered when it goes to a pipe or file, so the line would otherwise
        // wait there.
        std::fflush(stdout);
        autoPayer.start();
    }
    // Written last, since its appearance tells a waiting launcher that both listeners serve.
    if (!options.readyFile.empty()
        && !ReadyFile::write(options.readyFile, server.apiUrl(), server.beaconUrl(), server.publicUrl(), error)) {
        std::fprintf(stderr, "veskaro-demo-shop: %s\n", error.c_str());
        server.stop();
        return 1;
    }

    int signal = 0;
    // A stop signal that arrived during the start is still pending, because it was blocked, and is
    // taken here at once.
    sigwait(&stopSignals, &signal);
    std::printf("stopping on signal %d\n", signal);
    std::fflush(stdout);
    autoPayer.stop();
    server.stop();
    return 0;
}
