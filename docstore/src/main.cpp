// docstore --port P --data FILE --seed FILE [--token-file F] [--client-token-file F]
//          [--outbox FILE] [--api-key K] [--host H] [--allow-origin ORIGIN]...
//          [--trusted-proxy ADDR]... [--pictures DIR] [--music DIR] [--web DIR]
//          [--test-hooks]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "docstore/server.hpp"

namespace {

void usage() {
    std::fprintf(
        stderr,
        "usage: docstore --port P [--data FILE] [--seed FILE] [--token-file FILE] "
        "[--client-token-file FILE] [--outbox FILE] [--api-key K] [--host H] "
        "[--allow-origin ORIGIN]... [--trusted-proxy ADDR]... [--pictures DIR] [--music DIR]\n"
        "  [--web DIR] [--test-hooks]\n"
        "  --port 0 picks a free port; the bound port is printed on stdout.\n"
        "  --token-file FILE: administrators' bearer tokens, one a line: they read and\n"
        "    write everything (the seed, the tools). Every request must carry a token\n"
        "    (\"Authorization: Bearer <token>\"); one is required unless --host is\n"
        "    loopback. Group and others must have no access to the file (chmod 600).\n"
        "  --client-token-file FILE: the game's tokens, one a line: they read what is\n"
        "    public and sign players in; a player's session writes that player's own\n"
        "    account, ranking and rating entries.\n"
        "  --outbox FILE: account recovery, its codes appended to FILE as JSON lines.\n"
        "  --allow-origin ORIGIN: web pages of ORIGIN (\"http://localhost:8080\") may use\n"
        "    the server from a browser; repeatable.\n"
        "  --trusted-proxy ADDR: a reverse proxy (TLS in front) at IP address ADDR: on its\n"
        "    connections the last hop of X-Forwarded-For is the address that sign-in and\n"
        "    recovery limits count; from other peers the header is ignored. Repeatable.\n"
        "  --pictures DIR, --music DIR: PNG pictures at /pictures/NAME.png and MP3 tracks at\n"
        "    /music/NAME.mp3, served without a token (as the game's seed refers to them).\n"
        "  --web DIR: a web page's files (the game's page, scripts/build-web) at every other\n"
        "    GET path, without a token, on the same origin as the documents.\n");
}

}  // namespace

int main(int argc, char** argv) {
    docstore::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--port") {
            char* end = nullptr;
            long port = std::strtol(value(), &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                usage();
                return 2;
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--data") {
            options.data_file = value();
        } else if (arg == "--seed") {
            options.seed_file = value();
        } else if (arg == "--token-file") {
            options.token_file = value();
        } else if (arg == "--client-token-file") {
            options.client_token_file = value();
        } else if (arg == "--outbox") {
            options.outbox_file = value();
        } else if (arg == "--api-key") {
            options.api_key = value();
        } else if (arg == "--host") {
            options.host = value();
        } else if (arg == "--allow-origin") {
            options.allowed_origins.emplace_back(value());
        } else if (arg == "--trusted-proxy") {
            options.trusted_proxies.emplace_back(value());
        } else if (arg == "--pictures") {
            options.pictures_dir = value();
        } else if (arg == "--music") {
            options.music_dir = value();
        } else if (arg == "--web") {
            options.web_dir = value();
        } else if (arg == "--test-hooks") {
            options.test_hooks = true;
        } else {
            usage();
            return 2;
        }
    }

    // Block the stop signals before any thread starts, then wait for one.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    docstore::Server server(options);
    std::string error;
    if (!server.start(error)) {
        std::fprintf(stderr, "docstore: %s\n", error.c_str());
        return 1;
    }
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    std::fprintf(stderr, "docstore: serving %s\n", server.base_url().c_str());
    if (!server.requires_token()) {
        std::fprintf(stderr,
                     "docstore: no token file: every local process may read and write, as with "
                     "the cloud store's local emulator\n");
    }

    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
    return 0;
}
