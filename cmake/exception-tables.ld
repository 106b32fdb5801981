/* The C++ exception tables are data, but the linker's default script puts them at the end of the
   code section, where a disassembly reads their bytes as instructions. Here they get a data
   section of their own after the constants (INSERT keeps the rest of the default script). */
SECTIONS
{
  .except BLOCK(__section_alignment__) : { KEEP (*(.gcc_except_table)) }
}
INSERT AFTER .rdata;
