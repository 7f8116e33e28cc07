# The size check of an image file named for a slot. Included by image/CMakeLists.txt; also runs
# as a script (cmake -DOMRA_CHECK_SETTING=NAME -DOMRA_CHECK_FILE=PATH -P OmraSlotImage.cmake).
set(OMRA_SLOT_SIZE 524352)

function(omra_check_slot_image_size setting path)
  file(SIZE "${path}" size)
  if(NOT size EQUAL OMRA_SLOT_SIZE)
    message(FATAL_ERROR "${setting}: '${path}' is ${size} bytes; "
                        "a slot image must be exactly ${OMRA_SLOT_SIZE} bytes")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED OMRA_CHECK_FILE)
  omra_check_slot_image_size("${OMRA_CHECK_SETTING}" "${OMRA_CHECK_FILE}")
endif()
