#pragma once
// A small simulated network for whole-program tests: the local device, one device it hears and
// one heard only through that one.

inline constexpr char kSmallNetwork[] = R"({
  "adapters": [ { "index": 0, "name": "eth0" } ],
  "localAdapter": 0, "localDevice": "0011223344A0", "unplugged": false,
  "devices": [ { "mac": "0011223344A0" }, { "mac": "0011223344A1" }, { "mac": "0011223344A2" } ],
  "links": [ { "a": "0011223344A0", "b": "0011223344A1", "tx": 120, "rx": 110 },
             { "a": "0011223344A1", "b": "0011223344A2", "tx": 90, "rx": 80 } ]
})";
