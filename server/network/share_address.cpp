/*
 * Picks the IPv4 address to offer to other devices on the LAN for reaching this computer, and
 * lists the remaining usable ones after it. ChooseShareAddresses skips interfaces that are down,
 * have no carrier, are loopback or point-to-point, or are named like virtual adapters. From the
 * rest it keeps each address that parses and is reachable, in interface order, noting whether its
 * interface carries the default route and whether the address is private. The first default-route
 * candidate wins; otherwise the first private one wins.
 */
#include "server/network/share_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace {

// Adapters of containers, virtual machines and VPNs, whose addresses no phone on the LAN reaches;
// tunnels are also told by their flags.
bool IsVirtualInterface(std::string_view name) {
    // This is a plain prefix test, so any name starting with one of these (e.g. "tun0", "wg-home")
    // counts; substr clamps when the name is shorter than the prefix.
    static constexpr auto kPrefixes = std::to_array<std::string_view>(
        {"docker", "br-", "veth", "virbr", "vboxnet", "vmnet", "lxcbr", "lxdbr", "podman", "cni",
         "tun", "tap", "wg", "zt", "tailscale"});
    for (auto prefix : kPrefixes) {
        if (name.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

// The result is in host byte order, so the hex range constants below compare directly; there is
// nothing for text that inet_pton does not accept as dotted IPv4.
std::optional<std::uint32_t> Ipv4Bits(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return ntohl(address.s_addr);
}

bool InRange(std::uint32_t bits, std::uint32_t network, int prefix) {
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    return (bits & mask) == network;
}

bool IsReachableAddress(std::uint32_t bits) {
    return !InRange(bits, 0x7f000000, 8) && !InRange(bits, 0xa9fe0000, 16) && !InRange(bits, 0, 8);
}

bool IsPrivateAddress(std::uint32_t bits) {
    // These are the three private ranges 10/8, 172.16/12 and 192.168/16.
    return InRange(bits, 0x0a000000, 8) || InRange(bits, 0xac100000, 12) ||
           InRange(bits, 0xc0a80000, 16);
}

struct Candidate {
    std::string address;
    bool on_default_route;
    bool is_private;
};

}  // namespace

ShareAddresses ChooseShareAddresses(const std::vector<NetInterface>& interfaces,
                                    std::string_view default_route_interface) {
    std::vector<Candidate> candidates;
    for (const NetInterface& interface : interfaces) {
        if (!interface.up || interface.no_carrier || interface.loopback ||
            interface.point_to_point || IsVirtualInterface(interface.name)) {
            continue;
        }
        for (const std::string& address : interface.ipv4) {
            const auto bits = Ipv4Bits(address);
            if (!bits || !IsReachableAddress(*bits)) continue;
            candidates.push_back(Candidate{address, interface.name == default_route_interface,
                                           IsPrivateAddress(*bits)});
        }
    }
    // Interface order breaks ties: the first candidate on the default route is taken, else the
    // first private one.
    auto chosen = std::find_if(candidates.begin(), candidates.end(),
                               [](const Candidate& c) { return c.on_default_route; });
    if (chosen == candidates.end()) {
        chosen = std::find_if(candidates.begin(), candidates.end(),
                              [](const Candidate& c) { return c.is_private; });
    }
    ShareAddresses result;
    // When every candidate is public and off the default route, nothing is chosen and the others
    // stay empty too.
    if (chosen == candidates.end()) return result;
    result.chosen = chosen->address;
    for (auto it = candidates.begin(); it != candidates.end(); ++it) {
        if (it != chosen) result.others.push_back(it->address);
    }
    return result;
}
