# Our code comes in static libraries, which every program and test links as it
# needs. PYRALO2 and the module it loads on first use must not each carry a copy
# of what they share: a second copy has its own file-static state, its own
# inline functions' statics and its own meta-objects, which the other copy's
# users never see. So the program's code is linked once, into a shared library
# the program and the module both use, and the module gets only the objects the
# program does not have. These functions work out those sets from the static
# libraries' own link dependencies, so a library added below pyralo_ui (or below
# the window parts) goes to the right side without being named here.

# pyralo_code_of(<ours> <outside> <target>...): the static and object libraries
# of ours that the targets need, themselves included (in <ours>), and what else
# they link: Qt, the system's libraries (in <outside>).
function(pyralo_code_of ours_var outside_var)
  set(ours)
  set(outside)
  set(pending ${ARGN})
  while(pending)
    list(POP_FRONT pending item)
    # Qt's finalizer expressions name resource objects that are also listed as
    # their object library, handled below.
    if(item MATCHES "^::@" OR item MATCHES "TARGET_OBJECTS")
      continue()
    endif()
    if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
      set(item ${CMAKE_MATCH_1})
    endif()
    if(NOT TARGET ${item})
      list(APPEND outside ${item})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    get_target_property(type ${item} TYPE)
    if(imported OR NOT type MATCHES "^(STATIC|OBJECT|INTERFACE)_LIBRARY$")
      list(APPEND outside ${item})
      continue()
    endif()
    if(item IN_LIST ours)
      continue()
    endif()
    list(APPEND ours ${item})
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${item} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${item} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      if(link AND NOT link MATCHES "-NOTFOUND$")
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES outside)
  set(${ours_var} ${ours} PARENT_SCOPE)
  set(${outside_var} ${outside} PARENT_SCOPE)
endfunction()

# pyralo_link_code(<target> <ours> <outside>): links the objects of the
# libraries in <ours> into <target> (each library whole, so the other side can
# count on all of it) and <outside> as they are.
function(pyralo_link_code target ours outside)
  foreach(library IN LISTS ours)
    get_target_property(type ${library} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    set_property(TARGET ${library} PROPERTY POSITION_INDEPENDENT_CODE ON)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${library}>)
    add_dependencies(${target} ${library})
  endforeach()
  target_link_libraries(${target} PRIVATE ${outside})
  # Everything either side needs is in it, in what it links or in the program
  # library: found now, not when a user first opens a page. Only what is used
  # is loaded. Calls between its own functions are bound when it is linked, not
  # looked up by the loader at every start (as Qt's own libraries do; nothing
  # else defines them, so nothing is lost of the one copy).
  target_link_options(${target} PRIVATE LINKER:--as-needed LINKER:-Bsymbolic-functions)
  # (clang links its sanitizers' runtime into programs only, so a shared library
  # of a sanitized clang build has them undefined until it is loaded.)
  if(NOT (PYRALO_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE LINKER:--no-undefined)
  endif()
endfunction()
