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
