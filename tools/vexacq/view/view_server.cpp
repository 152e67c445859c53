// The viewer's routes over cpp-httplib, JSON in and out over nlohmann::json.
#include "tools/vexacq/view/view_server.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/net/listen_socket.h"
#include "std/except/exception.h"
#include "tools/common/output.h"
#include "tools/vexacq/tool.h"
#include "tools/vexacq/view/frame_encoder.h"
#include "tools/vexacq/view/page_files.h"

namespace vexacq::view {

using json = nlohmann::json;

namespace {

// The multipart boundary: it heads every part partOf builds and is named in the stream's content
// type, so the two always match.
constexpr const char* kBoundary = "vexframe";
// How long a stream waits for a frame before it looks whether it should end,
// and after how long without a new frame it sends the last one again (a
// client that went away is found by that write).
constexpr double kStreamSlice = 0.25;
constexpr double kStreamResend = 1.0;
// The longest wait a client may ask of /api/frame.jpg.
constexpr double kMaxFrameWait = 5;
// Request bodies above 64 KiB are refused by the library with 413, which the error handler turns
// into a JSON message.
constexpr size_t kMaxBody = 64 * 1024;

// A client's mistake: a 4xx status with its message.
struct HttpError {
    // HttpError is a plain struct, not a std::exception, so only guarded's first handler catches
    // it.
    int status;
    std::string message;
};

// Every JSON reply is marked no-store so a browser polling the same URL never reuses an old status
// or settings.
void sendJson(httplib::Response& res, const json& body, int status = 200) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
    sendJson(res, json{{"error", message}}, status);
}

// Runs a route, turning its failures into a status and a JSON message.
template <class F>
void guarded(httplib::Response& res, F&& f) {
    // Handlers are tried in order; a throw of any other type leaves guarded and reaches the
    // server's exception handler, which answers 500.
    try {
        f();
    } catch (const HttpError& e) {
        sendError(res, e.status, e.message);
    } catch (const UsageError& e) {
        sendError(res, 400, e.what());
    } catch (const DeviceError& e) {
        // A device that refuses is reported as 503, not as the client's fault.
        sendError(res, 503, e.what());
    } catch (const ccException& e) {
        sendError(res, 503, utf8(e.message(false)));
    } catch (const std::exception& e) {
        sendError(res, 500, e.what());
    }
}

json parseBody(const httplib::Request& req) {
    try {
        // An empty or truncated body fails here as a parse_error; a well-formed non-object such as
        // [1,2] parses and is refused below as an "array", since HttpError is not caught by the
        // handler that follows.
        json body = json::parse(req.body);
        if (!body.is_object()) throw HttpError{400, "want a JSON object, got " + std::string(body.type_name())};
        return body;
    } catch (const json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at ...": the part a user reads.
        std::string text = e.what();
        // Everything up to the first "] " is dropped, leaving the position and the reason.
        if (const size_t at = text.find("] "); at != std::string::npos) text.erase(0, at + 2);
        throw HttpError{400, "malformed JSON: " + text};
    }
}

// A query parameter as a number; absent: fallback.
double numberParam(const httplib::Request& req, const char* name, double fallback) {
    if (!req.has_param(name)) return fallback;
    const std::string text = req.get_param_value(name);
    size_t used = 0;
    double value = NAN;
    try {
        // "12abc" stops after two characters, so used is 2 and the value is refused; "nan" and
        // "inf" parse but fail isfinite; an empty value throws in stod and is refused through used
        // 0.
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || !std::isfinite(value))
        throw HttpError{400, std::string("bad ") + name + " '" + text + "': want a number"};
    return value;
}

int32_t intParam(const httplib::Request& req, const char* name, int32_t fallback) {
    // The fallback goes through numberParam as a double. "3e2" passes as 300, "2.5" is refused,
    // and anything beyond ±2147483647 is refused before the cast.
    const double value = numberParam(req, name, fallback);
    if (value != std::floor(value) || std::fabs(value) > 2147483647.0)
        throw HttpError{400, std::string("bad ") + name + ": want a whole number"};
    return static_cast<int32_t>(value);
}

json controlJson(const SettingControl& s) {
    // Only number and integer controls put numbers into minimum, maximum, default and current;
    // every other type sends their text forms.
    const bool number = s.type == "number" || s.type == "integer";
    auto value = [&](double n, const std::string& text) -> json {
        if (number) return std::isfinite(n) ? json(n) : json(nullptr); // no limit: null
        return text;
    };
    json c{{"name", s.name}, {"type", s.type}, {"unit", s.unit}};
    // An unpublished control has no limits or default to show, so all three are null; current is
    // sent either way.
    c["minimum"] = s.published ? value(s.minimum, s.minimumText) : json(nullptr);
    c["maximum"] = s.published ? value(s.maximum, s.maximumText) : json(nullptr);
    c["default"] = s.published ? value(s.defaultValue, s.defaultText) : json(nullptr);
    c["current"] = value(s.currentNumber, s.current);
    return c;
}

json regionJson(const Region& r) { return {{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}}; }

// The source (board, port, format) comes from the status, everything else from the settings read
// on the acquisition thread.
json settingsJson(const CameraSettings& s, const CameraStatus& status) {
    json controls = json::array();
    for (const SettingControl& c : s.controls) controls.push_back(controlJson(c));
    return {{"board", status.source.board},
            {"port", status.source.port},
            {"format", status.source.format},
            {"pixel", s.pixel},
            {"pixels", s.pixels},
            {"trigger", s.trigger},
            {"triggers", triggerNames()},
            {"roi", regionJson(s.roi)},
            {"window", regionJson(s.fullWindow)},
            {"controls", controls}};
}

// A JSON value as the text of --set (numbers exactly, on/off for true/false).
std::string settingText(const std::string& name, const json& v) {
    if (v.is_boolean()) return v.get<bool>() ? "on" : "off";
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    // A non-integer number is printed with 17 significant digits, enough to read back as the same
    // double: 0.1 gives "0.10000000000000001".
    if (v.is_number()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", v.get<double>());
        return buf;
    }
    // Null, arrays and objects have no --set form and are refused with their JSON type.
    throw HttpError{400, "bad value for " + name + ": want a number or a text, got " + std::string(v.type_name())};
}

int32_t regionField(const json& roi, const char* name) {
    // A value written as 10.0 is a float to the JSON parser and is refused; only integers pass.
    if (!roi.contains(name) || !roi[name].is_number_integer())
        throw HttpError{400, std::string("roi wants whole numbers x, y, width and height; ") + name + " is missing or not one"};
    const int64_t v = roi[name].get<int64_t>();
    if (v < -2147483647 || v > 2147483647) throw HttpError{400, std::string("roi ") + name + " is out of range"};
    return static_cast<int32_t>(v);
}

SettingsChange changeOf(const json& body) {
    SettingsChange c;
    // Each key other than roi, trigger and pixel becomes one KEY=VALUE set in body order; whether
    // the key names a setting is left to LiveCamera::change.
    for (const auto& [key, value] : body.items()) {
        if (key == "roi") {
            if (!value.is_object()) throw HttpError{400, "roi wants an object {x, y, width, height}"};
            c.roi = Region{regionField(value, "x"), regionField(value, "y"), regionField(value, "width"),
                           regionField(value, "height")};
        } else if (key == "trigger" || key == "pixel") {
            if (!value.is_string()) throw HttpError{400, key + " wants a name"};
            (key == "trigger" ? c.trigger : c.pixel) = value.get<std::string>();
        } else {
            c.sets.push_back(key + "=" + settingText(key, value));
        }
    }
    // An empty object names nothing to change and is refused before the camera is asked.
    if (c.sets.empty() && !c.roi && !c.trigger && !c.pixel) throw HttpError{400, "no settings given"};
    return c;
}

// Camera counts come from the status, lastFrame from the mailbox, encode counts from the shared
// encoder counters and the rest from this server's counters.
json statusJson(const CameraStatus& s, const ViewCounters& v, const FrameMailbox& frames) {
    const EncodeCounters& enc = encodeCounters();
    return {{"running", s.running},
            {"board", s.source.board},
            {"port", s.source.port},
            {"format", s.source.format},
            {"pixel", s.source.pixel},
            {"trigger", s.trigger},
            {"acquired", s.acquired},
            {"failed", s.failed},
            {"overruns", s.overruns},
            {"framesPerSecond", s.framesPerSecond},
            {"lastFrame", frames.published()},
            {"error", s.lastError},
            {"encodes", {{"jpeg", enc.jpeg.load()}, {"png", enc.png.load()}}},
            {"framesSent", v.framesSent.load()},
            {"framesSkipped", v.framesSkipped.load()},
            {"streams", v.streams.load()},
            {"streamsRefused", v.streamsRefused.load()}};
}

// The newest frame, waiting briefly for a first one.
LiveFrame newestFrame(LiveCamera& camera) {
    LiveFrame frame;
    // After 0 takes any published frame, waiting up to 2 seconds; a false answer becomes a 503.
    if (!camera.frames().take(0, 2, frame)) throw HttpError{503, "no frame yet (is the acquisition running?)"};
    return frame;
}

// One stream's state, shared by its content provider calls.
struct StreamState {
    // One encoder per stream, kept across its frames.
    JpegEncoder encoder;
    // Number of the last frame sent; 0 until the first, so take then returns any frame and no
    // skips are counted.
    int64_t last = 0;
    std::string part; // the last part sent, for sending again
    // Time of the last write, new part or resend; the last part is sent again once this is
    // kStreamResend old.
    std::chrono::steady_clock::time_point sentAt = std::chrono::steady_clock::now();
    // New parts only; resends do not count toward limit.
    int64_t sent = 0;
    int64_t limit = 0; // 0: no limit
};

// Each part is the boundary line, its own headers with the JPEG length and frame number, a blank
// line, the JPEG bytes and a closing CRLF.
std::string partOf(std::string_view jpeg, int64_t number) {
    std::string part = std::string("--") + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                       std::to_string(jpeg.size()) + "\r\nX-Frame-Number: " + std::to_string(number) + "\r\n\r\n";
    part.append(jpeg).append("\r\n");
    return part;
}

// An IPv4 literal: four dot-separated decimal numbers 0..255.
bool ipv4Literal(const std::string& host, int& first) {
    int parts = 0;
    size_t i = 0;
    while (i <= host.size()) {
        size_t digits = 0;
        int value = 0;
        // At most three digits are read per part, so "1234.0.0.1" stops at the fourth digit and
        // fails the dot test below.
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && digits < 3) {
            value = value * 10 + (host[i] - '0');
            ++i;
            ++digits;
        }
        // An empty part, as in "1..2.3", or a number above 255 ends the test.
        if (digits == 0 || value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        if (i == host.size()) return parts == 4;
        // A fifth part is refused, as is any separator other than a dot: "127.0.0.1.5" stops here.
        if (host[i] != '.' || parts == 4) return false;
        ++i;
    }
    return false;
}

} // namespace

bool isLoopback(const std::string& host) {
    // Text only: nothing is resolved. A name is loopback only as "localhost";
    // "127.x.y.z" only as an address literal (a name such as "127.example"
    // may stand for any machine).
    int first = -1;
    return host == "localhost" || host == "::1" || host == "[::1]" || (ipv4Literal(host, first) && first == 127);
}

ViewServer::ViewServer(LiveCamera& camera, const ViewOptions& options)
    : camera_(camera), options_(options), http_(std::make_unique<httplib::Server>()) {
    // Each open stream keeps a worker thread for its whole life, so the pool gets 12 more than the
    // stream limit for pages and API calls: 4 streams give 16 workers.
    const size_t workers = static_cast<size_t>(std::max(1, options_.maxStreams)) + 12;
    http_->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // The library's default shares the port with any other listener on it:
    // a second viewer on a port in use must be refused instead.
    http_->set_socket_options([](int sock) { plat::reuseAddressOnly(sock); });
    http_->set_payload_max_length(kMaxBody);
    http_->set_keep_alive_max_count(100000); // a page asks for frames over one connection
    http_->set_tcp_nodelay(true);            // a reply's head and body go out at once, not 40 ms apart
    // An idle keep-alive connection is closed after 2 seconds, giving its worker back to the pool.
    http_->set_keep_alive_timeout(2);
    http_->set_read_timeout(5);
    // A client that stops reading fails a write after 5 seconds, which ends its stream.
    http_->set_write_timeout(5);
    routes();
}

ViewServer::~ViewServer() { stop(); }

int ViewServer::start() {
    // Port 0 lets the system pick and returns the chosen port or a negative value; a given port is
    // returned only when binding it succeeded, else -1.
    const int port = options_.port == 0 ? http_->bind_to_any_port(options_.host)
                                        : (http_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
    if (port <= 0)
        throw DeviceError("cannot listen on " + options_.host + ":" + std::to_string(options_.port) +
                          " (in use, or not an address of this machine)");
    // Only listening runs on the thread; binding already happened above, so a refused port reaches
    // the caller as a DeviceError.
    thread_ = std::thread([this] { http_->listen_after_bind(); });
    // stop() ends only a server that has begun listening: wait for it (the
    // thread starts at once; the bound keeps a stuck start from hanging).
    for (int i = 0; i < 5000 && !http_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

void ViewServer::stop() {
    // Set first so that frame waits and stream providers see it and end before the join below; on
    // a second call, from the destructor after runView's, the thread is no longer joinable.
    stopping_ = true;
    if (http_) http_->stop();
    if (thread_.joinable()) thread_.join();
}

// Route lambdas capture camera and counters, and this only where they need stopping_ or options_;
// the camera must outlive the server.
void ViewServer::routes() {
    httplib::Server& s = *http_;
    LiveCamera& camera = camera_;
    ViewCounters& counters = counters_;

    s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // A route that already wrote a body, such as a guarded error reply, keeps it; only
        // library-made errors such as an unknown path or a 413 get a JSON body here.
        if (!res.body.empty()) return;
        if (res.status == 404) sendError(res, 404, "no such page or API: " + req.method + " " + req.path);
        else if (res.status == 413) sendError(res, 413, "request body too large");
        else sendError(res, res.status, "request refused");
    });
    // Reached only by throws guarded does not catch; the exception's text is not passed on to the
    // client.
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        sendError(res, 500, "internal error");
    });

    // Each page path is registered on its own; the handler looks the request path up again, so a
    // path without a built-in file answers 404.
    for (const char* path : {"/", "/index.html", "/viewer.css", "/viewer.js"}) {
        s.Get(path, [](const httplib::Request& req, httplib::Response& res) {
            const PageFile* f = pageFile(req.path);
            if (f == nullptr) return sendError(res, 404, "no such page");
            res.set_content(f->bytes.data(), f->bytes.size(), std::string(f->type).c_str());
        });
    }

    s.Get("/api/status", [&camera, &counters](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] { sendJson(res, statusJson(camera.status(), counters, camera.frames())); });
    });

    s.Get("/api/formats", [&camera](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] {
            json list = json::array();
            for (const FormatEntry& f : camera.formats())
                list.push_back({{"board", f.board}, {"port", f.port}, {"name", f.name}, {"width", f.width},
                                {"height", f.height}, {"bitsPerPel", f.bits}, {"pixel", f.pixels}});
            const CameraStatus now = camera.status();
            sendJson(res, {{"formats", list},
                           {"current", {{"board", now.source.board}, {"port", now.source.port},
                                        {"format", now.source.format}, {"pixel", now.source.pixel}}}});
        });
    });

    s.Get("/api/settings", [&camera](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] {
            // settings() runs on the acquisition thread, so this reply waits until that thread is
            // between frames.
            const CameraSettings now = camera.settings();
            sendJson(res, settingsJson(now, camera.status()));
        });
    });

    auto putSettings = [&camera](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] {
            // The body is parsed and converted completely before the camera sees it, so a
            // malformed request changes nothing.
            const SettingsChange change = changeOf(parseBody(req));
            const CameraSettings now = camera.change(change);
            sendJson(res, settingsJson(now, camera.status()));
        });
    };
    s.Put("/api/settings", putSettings);
    s.Post("/api/settings", putSettings);

    auto putSource = [&camera](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] {
            const json body = parseBody(req);
            // The current source is the starting point, so a body naming only format keeps board,
            // port and pixel.
            FifoChoice choice = camera.status().source;
            for (const auto& [key, value] : body.items()) {
                if (key == "board" || key == "port") {
                    // Board and port must be integers from 0 to 1000; an unknown key refuses the
                    // whole request before select is called.
                    if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 1000)
                        throw HttpError{400, key + " wants a whole number not below 0"};
                    (key == "board" ? choice.board : choice.port) = static_cast<int32_t>(value.get<int64_t>());
                } else if (key == "format" || key == "pixel") {
                    if (!value.is_string()) throw HttpError{400, key + " wants a name"};
                    (key == "format" ? choice.format : choice.pixel) = value.get<std::string>();
                } else {
                    throw HttpError{400, "unknown source field '" + key + "' (board, port, format, pixel)"};
                }
            }
            camera.select(choice);
            // Read after select, so the reply describes the FIFO now in use; a select that throws
            // is answered by guarded instead.
            sendJson(res, settingsJson(camera.settings(), camera.status()));
        });
    };
    s.Put("/api/source", putSource);
    s.Post("/api/source", putSource);

    s.Post("/api/start", [&camera, &counters](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] {
            // Start and stop answer with the status after the change, so the page sees running
            // flip.
            camera.start();
            sendJson(res, statusJson(camera.status(), counters, camera.frames()));
        });
    });
    s.Post("/api/stop", [&camera, &counters](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] {
            camera.stop();
            sendJson(res, statusJson(camera.status(), counters, camera.frames()));
        });
    });

    s.Get("/api/frame.png", [&camera](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] {
            LiveFrame frame = newestFrame(camera);
            // Encoded on each request; the file name carries the frame number so successive saves
            // differ.
            FrameImage image(*frame.image, frame.pixelCode);
            res.set_header("Content-Disposition",
                           "attachment; filename=\"vexacq-frame-" + std::to_string(frame.number) + ".png\"");
            res.set_header("X-Frame-Number", std::to_string(frame.number));
            res.set_header("Cache-Control", "no-store");
            res.set_content(encodeFramePng(image), "image/png");
        });
    });

    s.Get("/api/frame.jpg", [this, &camera, &counters](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] {
            // after is the number of the last frame the client has; take answers only with a newer
            // one, and 0 takes any.
            const double after = numberParam(req, "after", 0);
            // wait defaults to 1 second and is held to 0..5; a negative wait becomes 0.
            const double wait = std::clamp(numberParam(req, "wait", 1), 0.0, kMaxFrameWait);
            // Waited in slices, so that stopping the server ends the wait.
            LiveFrame frame;
            bool got = false;
            const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
            // The do-while tries take once even with wait 0; each try waits at most kStreamSlice,
            // or less when the deadline is nearer.
            do {
                const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
                got = camera.frames().take(static_cast<int64_t>(after), std::clamp(left, 0.0, kStreamSlice), frame);
            } while (!got && !stopping_ && !camera.frames().closed() && std::chrono::steady_clock::now() < until);
            if (!got) {
                res.status = 204; // nothing new in the wait: ask again
                return;
            }
            FrameImage image(*frame.image, frame.pixelCode);
            // One encoder per worker thread, reused by every request that thread serves; the view
            // it returns is handed to the response before this thread encodes again.
            thread_local JpegEncoder encoder;
            const std::string_view jpeg = encoder.encode(image, options_.jpegQuality);
            // Frames the client never got: after 10 and frame 14 give 3 skipped (11, 12, 13); a
            // client asking with after 0 is charged none.
            const int64_t skipped = after > 0 ? std::max<int64_t>(0, frame.number - static_cast<int64_t>(after) - 1) : 0;
            counters.framesSent.fetch_add(1);
            counters.framesSkipped.fetch_add(skipped);
            res.set_header("X-Frame-Number", std::to_string(frame.number));
            res.set_header("X-Frame-Width", std::to_string(image.width()));
            res.set_header("X-Frame-Height", std::to_string(image.height()));
            res.set_header("X-Frames-Skipped", std::to_string(skipped));
            res.set_header("Cache-Control", "no-store");
            res.set_content(jpeg.data(), jpeg.size(), "image/jpeg");
        });
    });

    s.Get("/api/stream", [this, &camera, &counters](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] {
            auto state = std::make_shared<StreamState>();
            // frames=N ends the stream after N new frames; 0 or no parameter streams until the
            // client leaves or the server stops.
            state->limit = intParam(req, "frames", 0);
            if (state->limit < 0) throw HttpError{400, "bad frames: want 0 (no limit) or more"};
            // A slot is taken before the stream starts and given back when
            // the response is let go, whatever ended it.
            if (counters.streams.fetch_add(1) >= options_.maxStreams) {
                counters.streams.fetch_sub(1);
                counters.streamsRefused.fetch_add(1);
                throw HttpError{503, "too many streams open (" + std::to_string(options_.maxStreams) +
                                         "); close one or raise --max-streams"};
            }
            res.set_header("Cache-Control", "no-store");
            res.set_chunked_content_provider(
                std::string("multipart/x-mixed-replace; boundary=") + kBoundary,
                [this, &camera, &counters, state](size_t, httplib::DataSink& sink) {
                    // Returning false ends the response; the server stopping or the mailbox
                    // closing ends every stream at its next call.
                    if (stopping_ || camera.frames().closed()) return false;
                    LiveFrame frame;
                    // A frame newer than the last one sent is encoded and kept in part for
                    // resends.
                    if (camera.frames().take(state->last, kStreamSlice, frame)) {
                        FrameImage image(*frame.image, frame.pixelCode);
                        state->part = partOf(state->encoder.encode(image, options_.jpegQuality), frame.number);
                        // Skips are counted only from the second frame on, as /api/frame.jpg does
                        // for after 0.
                        if (state->last > 0) counters.framesSkipped.fetch_add(std::max<int64_t>(0, frame.number - state->last - 1));
                        state->last = frame.number;
                        ++state->sent;
                        counters.framesSent.fetch_add(1);
                    } else if (state->part.empty() ||
                               std::chrono::steady_clock::now() - state->sentAt <
                                   std::chrono::duration<double>(kStreamResend)) {
                        return true; // nothing to send yet
                    }
                    // A client that went away fails this write.
                    if (!sink.write(state->part.data(), state->part.size())) return false;
                    // Resends update sentAt too, so an idle stream repeats its last part once per
                    // kStreamResend.
                    state->sentAt = std::chrono::steady_clock::now();
                    // After limit new frames the response is finished; resends never count toward
                    // it.
                    if (state->limit > 0 && state->sent >= state->limit) sink.done();
                    return true;
                },
                [&counters](bool) { counters.streams.fetch_sub(1); });
        });
    });

    s.Get("/api/histogram", [&camera](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] {
            LiveFrame frame = newestFrame(camera);
            FrameImage image(*frame.image, frame.pixelCode);
            // The histogram and its bit depth describe the newest frame, whose number lets the
            // page match them to the image shown.
            sendJson(res, {{"frame", frame.number}, {"bits", valueBits(image)}, {"bins", greyHistogram(image)}});
        });
    });

    s.Get("/api/pixel", [&camera](const httplib::Request& req, httplib::Response& res) {
        guarded(res, [&] {
            // Checked here because intParam would otherwise fall back to 0 for a missing
            // coordinate.
            if (!req.has_param("x") || !req.has_param("y")) throw HttpError{400, "want x and y"};
            const int32_t x = intParam(req, "x", 0), y = intParam(req, "y", 0);
            LiveFrame frame = newestFrame(camera);
            FrameImage image(*frame.image, frame.pixelCode);
            const std::vector<int32_t> value = pelValue(image, x, y);
            // pelValue answers empty for a pel outside the frame, which becomes a 400 naming the
            // frame's size.
            if (value.empty())
                throw HttpError{400, "pel " + std::to_string(x) + "," + std::to_string(y) + " is outside the frame (" +
                                         std::to_string(image.width()) + "x" + std::to_string(image.height()) + ")"};
            sendJson(res, {{"frame", frame.number}, {"x", x}, {"y", y}, {"bits", valueBits(image)}, {"value", value}});
        });
    });
}

} // namespace vexacq::view
