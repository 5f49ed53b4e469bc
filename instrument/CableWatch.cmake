# Cable watch and port list: which serial ports exist, which carry the instrument's
# USB cable, and when that changes. Included from instrument/CMakeLists.txt.

pkg_check_modules(PYRALO_UDEV REQUIRED IMPORTED_TARGET GLOBAL libudev)

add_library(pyralo_cablewatch STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SerialDeviceEnumerator.h
  ${CMAKE_CURRENT_LIST_DIR}/SysfsTtyScan.h ${CMAKE_CURRENT_LIST_DIR}/SysfsTtyScan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UdevSerialEnumerator.h ${CMAKE_CURRENT_LIST_DIR}/UdevSerialEnumerator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FTDI_VCOM.h ${CMAKE_CURRENT_LIST_DIR}/FTDI_VCOM.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortList.h ${CMAKE_CURRENT_LIST_DIR}/PortList.cpp
)
target_include_directories(pyralo_cablewatch PUBLIC ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(pyralo_cablewatch PROPERTIES AUTOMOC ON)
target_link_libraries(pyralo_cablewatch PUBLIC Qt6::Core Qt6::SerialPort PRIVATE pyralo_tty PkgConfig::PYRALO_UDEV)
