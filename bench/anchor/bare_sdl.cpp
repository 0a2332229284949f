// The anchor the front-end is measured against: a bare SDL2 program that
// opens a 720 x 1280 software surface, clears it and presents it. Run alone
// it draws one frame and exits (start-up); with --frames N it prints the
// median time of one clear and present in microseconds. With --window FPS
// it opens a 450 x 800 window with SDL's default renderer and presents a
// cleared frame FPS times a second (0: once, then it only waits for events)
// until it is killed: an idle window's cost. With --window-start it opens that
// window, presents one cleared frame and exits: a windowed start.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int window(int fps, bool once = false) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* w = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 450,
                                     800, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_PRESENTVSYNC) : nullptr;
    if (!r) {
        std::fprintf(stderr, "window: %s\n", SDL_GetError());
        return 1;
    }
    for (int i = 0;; ++i) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return 0;
        }
        if (fps > 0 || i == 0) {
            SDL_SetRenderDrawColor(r, 13, 10, static_cast<Uint8>(26 + (i & 1)), 255);
            SDL_RenderClear(r);
            SDL_RenderPresent(r);
        }
        if (once) {
            SDL_DestroyRenderer(r);
            SDL_DestroyWindow(w);
            SDL_Quit();
            return 0;
        }
        SDL_WaitEventTimeout(nullptr, fps > 0 ? 1000 / fps : 1000);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 0;
    if (argc == 3 && std::strcmp(argv[1], "--window") == 0) return window(std::atoi(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], "--window-start") == 0) return window(0, true);
    if (argc == 3 && std::strcmp(argv[1], "--frames") == 0) frames = std::atoi(argv[2]);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* r = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!r) {
        std::fprintf(stderr, "renderer: %s\n", SDL_GetError());
        return 1;
    }
    auto frame = [&](int i) {
        SDL_SetRenderDrawColor(r, 13, 10, static_cast<Uint8>(26 + (i & 1)), 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
    };
    frame(0);
    if (frames > 0) {
        std::vector<double> us;
        for (int i = 0; i < frames; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            frame(i);
            us.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0)
                    .count());
        }
        std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
        std::printf("%.2f\n", us[us.size() / 2]);
    }
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
    SDL_Quit();
    return 0;
}
