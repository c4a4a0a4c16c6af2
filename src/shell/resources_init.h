#pragma once

// Registers the compiled-in resources (catalogue, version file, icons).
// The application library is static, so main() and tests call this first.
void initTweynResources();
