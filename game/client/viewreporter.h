#pragma once
// ViewReporter: tells the server what the client sees, so that it sends the sections around it.
// Every in-game tick (also while terrain is pending) the view's centre tile goes out as
// server-bound 3 when it moved, and the view's size in tiles plus 64 with the grid of 32 as
// server-bound 9 when it changed. Reset after a game, so the next game reports at once.
#include <cstdint>
#include <functional>

class ClientCamera;

class ViewReporter {
public:
    struct Sender {
        std::function<void(int32_t x, int32_t y)> centre;                       // server-bound 3
        std::function<void(int32_t width, int32_t height, int32_t grid)> size;  // server-bound 9
    };
    static constexpr int32_t MARGIN = 64;
    static constexpr int32_t GRID = 32;

    ViewReporter(const ClientCamera& camera, Sender sender) : m_camera(camera), m_sender(std::move(sender)) {}

    void Step();
    void Reset();

    int32_t centreX = 0, centreY = 0;
    int32_t width = 0, height = 0, grid = 0;

private:
    const ClientCamera& m_camera;
    Sender m_sender;
    // A centre of (0, 0) is still sent once after a reset.
    bool m_centreSent = false;
};
