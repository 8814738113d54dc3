// Two ICE pipes in one process, introduced to each other directly: what one
// side finds (credentials, candidates, the end of its candidates) is handed to
// the other as the lobby would pass it on. For the ICE tests and the relay bench.
#pragma once

#include "ice/ice.h"

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace mofuron::testing {

class IcePair {
  public:
    // Side 0 is the host (controlling); null with error when either cannot open.
    static std::unique_ptr<IcePair> Open(ice::Config host, ice::Config joiner, std::string& error) {
        host.controlling = true;
        joiner.controlling = false;
        auto pair = std::make_unique<IcePair>();
        pair->side[0] = ice::Open(host, error);
        if (pair->side[0] == nullptr)
            return nullptr;
        pair->side[1] = ice::Open(joiner, error);
        if (pair->side[1] == nullptr)
            return nullptr;
        return pair;
    }

    // Waits up to timeoutMs for either side to wake, then passes on what both
    // found.
    void Pump(int timeoutMs) {
        std::array<pollfd, 2> fds{};
        for (size_t i = 0; i < 2; ++i)
            fds[i] = {side[i]->wakeFd(), POLLIN, 0};
        poll(fds.data(), fds.size(), timeoutMs);
        for (size_t i = 0; i < 2; ++i) {
            ice::Pipe& other = *side[1 - i];
            while (std::optional<ice::Event> e = side[i]->NextEvent()) {
                switch (e->kind) {
                case ice::Event::Kind::Credentials:
                    other.SetRemoteCredentials(e->text, e->text2);
                    break;
                case ice::Event::Kind::Candidate:
                    candidates[i].push_back(e->text);
                    if (!other.AddRemoteCandidate(e->text))
                        refused.push_back(e->text);
                    break;
                case ice::Event::Kind::GatheringDone:
                    other.RemoteCandidatesDone();
                    break;
                case ice::Event::Kind::Connected:
                case ice::Event::Kind::Failed:
                    if (!outcome[i])
                        outcome[i] = *e;
                    break;
                }
            }
        }
    }

    // Pumps until both sides have an outcome or timeoutMs has passed; true
    // when both are connected.
    bool Connect(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while ((!outcome[0] || !outcome[1]) && std::chrono::steady_clock::now() < end)
            Pump(50);
        for (const auto& o : outcome)
            if (!o || o->kind != ice::Event::Kind::Connected)
                return false;
        return true;
    }

    std::array<std::unique_ptr<ice::Pipe>, 2> side;
    std::array<std::optional<ice::Event>, 2> outcome;
    std::array<std::vector<std::string>, 2> candidates; // each side's, as sent
    std::vector<std::string> refused;                   // lines the other side would not take
};

} // namespace mofuron::testing
