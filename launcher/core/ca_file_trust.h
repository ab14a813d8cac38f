#pragma once
// A CA for a test or demo update server on this machine: the certificates of the PEM file named by
// QUORENTIX_CA_FILE (the variable the updater reads too) are trusted besides the system's. Peer
// verification stays on either way.

inline constexpr const char* kCaFileEnvironmentVariable = "QUORENTIX_CA_FILE";

// Adds the file's certificates to the process's default TLS configuration; nothing when the
// variable is not set, a warning when the file holds no certificate.
void trustCaFileFromEnvironment();
