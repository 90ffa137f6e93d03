// GLib and GIO allocate their type system, their loaded modules, the default VFS, the volume
// monitor and the shared bus connection once per process and keep them to the end. The leak
// checker is told of exactly these, by name.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:g_type_register_static\n"
           "leak:g_type_register_dynamic\n"
           "leak:g_type_register_fundamental\n"
           "leak:g_type_add_interface_static\n"
           "leak:g_type_add_interface_dynamic\n"
           "leak:g_type_class_ref\n"
           "leak:g_type_interface_add_prerequisite\n"
           "leak:g_io_modules_scan_all_in_directory_with_scope\n"
           "leak:g_io_module_load\n"
           "leak:g_io_extension_point_register\n"
           "leak:g_io_extension_point_implement\n"
           "leak:g_vfs_get_default\n"
           "leak:g_volume_monitor_get\n"
           "leak:g_bus_get_sync\n"
           "leak:g_quark_from_static_string\n"
           "leak:g_quark_from_string\n";
}
