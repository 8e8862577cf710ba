# The application's identity: the one place these values are written down.
# The build turns them into the application context, the embedded property
# list, the Linux desktop entry and the macOS bundle's Info.plist.
set(VANTLE_PRODUCT_NAME "vantle node")
set(VANTLE_VERSION "3.2.0")
set(VANTLE_IDENTIFIER "dev.vantle.vantle.node")
set(VANTLE_DESCRIPTION "A window for a vantle node. The node runs without it.")
set(VANTLE_PACKAGE_NAME "vantle-node-desktop")
set(VANTLE_AUTHORS "")
set(VANTLE_MINIMUM_MACOS "10.13")

# How the Linux package and software centres present it.
set(VANTLE_SUMMARY "Desktop window for the vantle node")
set(VANTLE_DEVELOPER "vantle")
set(VANTLE_MAINTAINER "vantle developers <packages@vantle.dev>")
set(VANTLE_PACKAGE_SECTION "net")
set(VANTLE_DESKTOP_CATEGORIES "Network;")
# Words a desktop's search finds the application by, besides its name.
set(VANTLE_DESKTOP_KEYWORDS "vantle;node;control;server;")
set(VANTLE_RELEASE_DATE "2026-12-15")
set(VANTLE_LICENSE "LicenseRef-proprietary")
set(VANTLE_METADATA_LICENSE "CC0-1.0")
# Said after the description wherever there is room for more.
set(VANTLE_LONG_DESCRIPTION "It shows the control page of the vantle node that runs on this computer, and starts the node first when it is not running yet. Starting it again brings its window forward.")
