# zq_resource_data(<target>)
# The program finds its icons in "data" and its built-in banners in "media"
# beside its executable. Copies src/app/data and src/app/media there for
# <target>; test executables get the same copy, once per output folder, so
# that code decorating folders or showing banners finds what an
# installation has.
set(ZQ_RESOURCE_DATA_DIR ${PROJECT_SOURCE_DIR}/src/app/data)
set(ZQ_RESOURCE_MEDIA_DIR ${PROJECT_SOURCE_DIR}/src/app/media)

function(zq_resource_data target)
  get_target_property(dir ${target} BINARY_DIR)
  string(MAKE_C_IDENTIFIER "${dir}" id)
  set(copy_target zq_resource_data_${id})
  if(NOT TARGET ${copy_target})
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ZQ_RESOURCE_DATA_DIR}/* ${ZQ_RESOURCE_MEDIA_DIR}/*)
    set(stamp ${dir}/data.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZQ_RESOURCE_DATA_DIR} ${dir}/data
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${ZQ_RESOURCE_MEDIA_DIR} ${dir}/media
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${files} VERBATIM)
    add_custom_target(${copy_target} DEPENDS ${stamp})
  endif()
  add_dependencies(${target} ${copy_target})
endfunction()
