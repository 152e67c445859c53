#pragma once
// The viewer's HTTP face: the page (HTML, CSS, JavaScript shipped in the
// tool), and the JSON API behind it, which scripts may use as well:
//   GET  /api/status            acquisition and viewer counters
//   GET  /api/formats           boards, ports, formats and their layouts
//   GET  /api/settings          the controls with their ranges and values
//   PUT  /api/settings          change settings (JSON object of name: value)
//   PUT  /api/source            another board, port, format or layout
//   POST /api/start, /api/stop  start or stop acquiring
//   GET  /api/frame.png         the newest frame at full depth
//   GET  /api/frame.jpg         the next frame as JPEG (?after=N&wait=S)
//   GET  /api/stream            multipart JPEG stream (?frames=N to end)
//   GET  /api/histogram         grey-level histogram of the newest frame
//   GET  /api/pixel?x=&y=       the value of one pel of the newest frame
// Bad input gets a 4xx status and {"error": "..."}; the acquisition goes on
// whatever a client does. Owned by the view command (or a test) with the
// camera it serves, which must outlive it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "tools/vexacq/view/live_camera.h"

namespace httplib {
class Server;
}

namespace vexacq::view {

struct ViewOptions {
    std::string host = "127.0.0.1";
    int port = 8080;      // 0: any free port
    int maxStreams = 4;   // open multipart streams at once
    int jpegQuality = 80;
};

// True for addresses only this machine reaches (127.0.0.0/8, ::1, localhost).
bool isLoopback(const std::string& host);

// The viewer's counters of what clients took.
struct ViewCounters {
    std::atomic<int64_t> framesSent{0};    // JPEG frames sent, stream and single
    std::atomic<int64_t> framesSkipped{0}; // frames acquired that a client was too slow to take
    std::atomic<int32_t> streams{0};       // open multipart streams
    std::atomic<int64_t> streamsRefused{0};
};

class ViewServer {
public:
    ViewServer(LiveCamera& camera, const ViewOptions& options);
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    // Binds and serves on a thread of its own; answers the port bound.
    // DeviceError when the address cannot be bound.
    int start();
    // Ends open streams and waits for the server's threads.
    void stop();
    const ViewCounters& counters() const noexcept { return counters_; }

private:
    void routes();

    LiveCamera& camera_;
    ViewOptions options_;
    std::unique_ptr<httplib::Server> http_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    ViewCounters counters_;
};

} // namespace vexacq::view
