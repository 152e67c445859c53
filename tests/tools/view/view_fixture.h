#pragma once
// The viewer served in the test's own process over the simulating module:
// a live camera on board 0 port 0, its HTTP server on 127.0.0.1 at a free
// port, and a client with short timeouts (no request can hang a test).
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/acq/support/sim_rig.h"
#include "tools/vexacq/view/live_camera.h"
#include "tools/vexacq/view/view_server.h"

namespace viewtest {

using json = nlohmann::json;

// Every view test of one process shares the rig (the board list is read
// once per process): the module's own formats, paced at 60 frames/s.
inline void useViewRig() {
    static const bool once = [] {
        simrig::useRig("[fifo]\nframe_rate = 60\nfill = scene\n");
        return true;
    }();
    (void)once;
}

// Polls until done() or about five seconds have passed (a bounded loop:
// 250 looks); answers done().
inline bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 250; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override { open("Sim Mono 640x480", "grey8"); }
    void TearDown() override {
        server.reset();
        camera.reset();
    }

    void open(const std::string& format, const std::string& pixel, int maxStreams = 4,
              const std::string& trigger = "freerun") {
        useViewRig();
        server.reset();
        camera.reset();
        vexacq::FifoChoice choice;
        choice.format = format;
        choice.pixel = pixel;
        camera = std::make_unique<vexacq::view::LiveCamera>(choice, trigger, std::vector<std::string>{});
        vexacq::view::ViewOptions options;
        options.port = 0;
        options.maxStreams = maxStreams;
        server = std::make_unique<vexacq::view::ViewServer>(*camera, options);
        port = server->start();
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(2);
        c.set_read_timeout(8);
        c.set_write_timeout(2);
        return c;
    }

    // A JSON reply's body; fails the test when it is none.
    static json body(const httplib::Result& r) {
        if (!r) {
            ADD_FAILURE() << "no reply: " << httplib::to_string(r.error());
            return json();
        }
        EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << r->body;
        const json doc = json::parse(r->body, nullptr, false);
        EXPECT_FALSE(doc.is_discarded()) << r->body;
        return doc;
    }

    json get(const std::string& path) {
        auto r = client().Get(path);
        EXPECT_TRUE(r && r->status == 200) << path << ": " << (r ? r->body : httplib::to_string(r.error()));
        return body(r);
    }

    httplib::Result put(const std::string& path, const std::string& text) {
        return client().Put(path, text, "application/json");
    }

    // The next JPEG frame after `after` (its number in *number).
    std::string nextJpeg(int64_t after, int64_t* number) {
        auto r = client().Get("/api/frame.jpg?after=" + std::to_string(after) + "&wait=3");
        if (!r || r->status != 200) {
            ADD_FAILURE() << "no frame after " << after << ": " << (r ? std::to_string(r->status) : httplib::to_string(r.error()));
            return {};
        }
        *number = std::stoll(r->get_header_value("X-Frame-Number"));
        return r->body;
    }

    std::unique_ptr<vexacq::view::LiveCamera> camera;
    std::unique_ptr<vexacq::view::ViewServer> server;
    int port = 0;
};

} // namespace viewtest
