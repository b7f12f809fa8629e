# Product settings: compiled into one generated header, changeable per build.
set(ZEPH60_PRODUCT_CAPTION "Quelvan ZEPH60 Configuration Utility" CACHE STRING "Product caption")
set(ZEPH60_DEFAULT_NETWORK_ID "HomeMeshNet" CACHE STRING "Factory-default network ID")
set(ZEPH60_REQUEST_PASSWORD "HomeMeshNet" CACHE STRING "Password written into every request file")
set(ZEPH60_REFERENCE_FIRMWARE_VERSION "tallow_qz20r_9010_v2 s2_2_5_cvs" CACHE STRING "Version of the reference firmware image")
# MD5 of resources/Firmware's reference image; the reference check compares against it.
set(ZEPH60_EXPECTED_IMAGE_DIGEST "" CACHE STRING "MD5 of the reference firmware image (empty: the shipped image's)")
set(ZEPH60_IMAGE_DIGEST "${ZEPH60_EXPECTED_IMAGE_DIGEST}")
if(ZEPH60_IMAGE_DIGEST STREQUAL "" OR ZEPH60_IMAGE_DIGEST STREQUAL "00000000000000000000000000000000")
  set(ZEPH60_IMAGE_DIGEST "088a78b988fc81b076cb75a489e931ec")
endif()
set(ZEPH60_MAKER_WEB_ADDRESS "www.quelvan.example" CACHE STRING "Maker's web site address as shown")
set(ZEPH60_MAKER_SUPPORT_URL "https://www.quelvan.example/support" CACHE STRING "Maker's support page")
set(ZEPH60_COPYRIGHT "Copyright (C) 2007 Quelvan Networks. All rights reserved." CACHE STRING "Copyright line")
set(ZEPH60_RELEASE_DATE "Sep 13, 2007" CACHE STRING "Release date")

set(ZEPH60_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/ProductSettings.h.in ${ZEPH60_GENERATED_DIR}/ProductSettings.h @ONLY)
