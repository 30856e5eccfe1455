#include "enginerights.h"

// The stored decision in the engine's own language. The levels of the ACC
// codes, in the order the program compares them: NoAccess 1, AsGroup 2,
// ReadTable 3, ReadCard 4, Edit 5, Full 6, Detail 7; 0 is no level at all.

QStringList EngineRightsRoutineStatements()
{
    static const QStringList statements = {
        // The server's administrator and the database's owner: the
        // administrators' tools, and desks on an embedded file (whose rights
        // the program keeps, the file being in their hands anyway).
        QStringLiteral("create or alter function VMX_FREE returns smallint\r\n"
                       "as\r\n"
                       "begin\r\n"
                       "  if (current_user = 'SYSDBA' or current_user = (select trim(R.RDB$OWNER_NAME) from "
                       "RDB$RELATIONS R where R.RDB$RELATION_NAME = 'DBVER')) then\r\n"
                       "    return 1;\r\n"
                       "  return 0;\r\n"
                       "end"),
        // The Velmarix user the engine's current user is.
        QStringLiteral("create or alter function VMX_USER_ID returns integer\r\n"
                       "as\r\n"
                       "declare u integer;\r\n"
                       "begin\r\n"
                       "  select first 1 U.USR_ID from USR U where upper(U.USR_LOGIN) = current_user "
                       "order by U.USR_ID into :u;\r\n"
                       "  return u;\r\n"
                       "end"),
        // The same for the decisions: null for the server's administrator who
        // is no user of the program (not checked), a refusal for anybody else
        // who is none.
        QStringLiteral("create or alter function VMX_ME returns integer\r\n"
                       "as\r\n"
                       "declare u integer;\r\n"
                       "begin\r\n"
                       "  u = VMX_USER_ID();\r\n"
                       "  if (u is null and current_role is distinct from 'RDB$ADMIN') then\r\n"
                       "    exception VMX_DENIED 'Вы не пользователь этой базы данных.';\r\n"
                       "  return u;\r\n"
                       "end"),
        // Whether user AUSR is an administrator of the program.
        QStringLiteral("create or alter function VMX_IS_ADMIN (AUSR integer) returns smallint\r\n"
                       "as\r\n"
                       "begin\r\n"
                       "  return coalesce((select U.USR_ADMIN from USR U where U.USR_ID = :AUSR), 0);\r\n"
                       "end"),
        QStringLiteral("create or alter function VMX_ACC_LEVEL (AACC integer) returns smallint\r\n"
                       "as\r\n"
                       "declare s varchar(31);\r\n"
                       "begin\r\n"
                       "  if (AACC is null) then\r\n"
                       "    return null;\r\n"
                       "  select A.ACC_SID from ACC A where A.ACC_ID = :AACC into :s;\r\n"
                       "  return decode(s, 'NoAccess', 1, 'AsGroup', 2, 'ReadTable', 3, 'ReadCard', 4, 'Edit', 5, "
                       "'Full', 6, 'Detail', 7, 0);\r\n"
                       "end"),
        // The level of user AUSR on a record of object AOBJ whose owner is
        // AOWN (null: no owner, or the object has no owner field).
        QStringLiteral("create or alter function VMX_LEVEL_OF (AUSR integer, AOBJ integer, AOWN integer) "
                       "returns smallint\r\n"
                       "as\r\n"
                       "declare uoa integer;\r\n"
                       "declare noown integer;\r\n"
                       "declare own integer;\r\n"
                       "declare grp integer;\r\n"
                       "declare lvl smallint;\r\n"
                       "begin\r\n"
                       "  if (AUSR is null) then\r\n"
                       "    return 0;\r\n"
                       "  select first 1 A.UOA_ID, A.NOOWNACC_ID, A.OWNACC_ID from UOA A where A.USR_ID = :AUSR and "
                       "A.OBJ_ID = :AOBJ order by A.UOA_ID into :uoa, :noown, :own;\r\n"
                       "  if (uoa is null) then\r\n"
                       "    return 0;\r\n"
                       "  if (AOWN is null) then\r\n"
                       "    return coalesce(VMX_ACC_LEVEL(noown), 1);\r\n"
                       "  lvl = coalesce(VMX_ACC_LEVEL(own), 1);\r\n"
                       "  if (lvl <> 7) then\r\n"
                       "    return lvl;\r\n"
                       "  lvl = null;\r\n"
                       "  select first 1 VMX_ACC_LEVEL(X.ACC_ID) from UUA X where X.UOA_ID = :uoa and "
                       "X.USR_ID = :AOWN order by X.UUA_ID into :lvl;\r\n"
                       "  if (lvl is null) then\r\n"
                       "  begin\r\n"
                       "    select U.USRGRP_ID from USR U where U.USR_ID = :AOWN into :grp;\r\n"
                       "    select first 1 VMX_ACC_LEVEL(G.ACC_ID) from UGA G where G.UOA_ID = :uoa and "
                       "G.USRGRP_ID = :grp order by G.UGA_ID into :lvl;\r\n"
                       "  end\r\n"
                       "  return coalesce(lvl, 0);\r\n"
                       "end"),
        // The same for the engine's current user.
        QStringLiteral("create or alter function VMX_LEVEL (AOBJ integer, AOWN integer) returns smallint\r\n"
                       "as\r\n"
                       "begin\r\n"
                       "  return VMX_LEVEL_OF(VMX_USER_ID(), AOBJ, AOWN);\r\n"
                       "end"),
        // Which rows of business object AOBJ the current user reads, as the
        // program lists them. AKIND: 0 the object has no owner field, 1 rows
        // without an owner, 2 rows with one. Returns 1 all of them, 0 none,
        // 2 per owner (VMX_SEES).
        QStringLiteral("create or alter function VMX_READS (AOBJ integer, AKIND smallint) returns smallint\r\n"
                       "as\r\n"
                       "declare u integer;\r\n"
                       "declare uoa integer;\r\n"
                       "declare noown integer;\r\n"
                       "declare own integer;\r\n"
                       "begin\r\n"
                       "  if (VMX_FREE() = 1 or current_role = 'RDB$ADMIN') then\r\n"
                       "    return 1;\r\n"
                       "  u = VMX_USER_ID();\r\n"
                       "  if (u is null) then\r\n"
                       "    return 0;\r\n"
                       "  select first 1 A.UOA_ID, A.NOOWNACC_ID, A.OWNACC_ID from UOA A where A.USR_ID = :u and "
                       "A.OBJ_ID = :AOBJ order by A.UOA_ID into :uoa, :noown, :own;\r\n"
                       "  if (uoa is null) then\r\n"
                       "    return 0;\r\n"
                       "  if (AKIND = 0) then\r\n"
                       "    return iif(noown is null, 0, 1);\r\n"
                       "  if (AKIND = 1) then\r\n"
                       "  begin\r\n"
                       "    if (noown is null or (VMX_ACC_LEVEL(own) = 7 and VMX_ACC_LEVEL(noown) = 1)) then\r\n"
                       "      return 0;\r\n"
                       "    return 1;\r\n"
                       "  end\r\n"
                       "  if (own is null) then\r\n"
                       "    return 0;\r\n"
                       "  if (VMX_ACC_LEVEL(own) = 7) then\r\n"
                       "    return 2;\r\n"
                       "  return 1;\r\n"
                       "end"),
        // Per owner: whether the current user's rights on AOBJ name owner
        // AOWN or his group.
        QStringLiteral("create or alter function VMX_SEES (AOBJ integer, AOWN integer) returns smallint\r\n"
                       "as\r\n"
                       "declare uoa integer;\r\n"
                       "begin\r\n"
                       "  select first 1 A.UOA_ID from UOA A where A.USR_ID = VMX_USER_ID() and A.OBJ_ID = :AOBJ "
                       "order by A.UOA_ID into :uoa;\r\n"
                       "  if (exists(select 1 from UUA X where X.UOA_ID = :uoa and X.USR_ID = :AOWN)) then\r\n"
                       "    return 1;\r\n"
                       "  if (exists(select 1 from UGA G join USR U on U.USRGRP_ID = G.USRGRP_ID where G.UOA_ID = "
                       ":uoa and U.USR_ID = :AOWN)) then\r\n"
                       "    return 1;\r\n"
                       "  return 0;\r\n"
                       "end"),
        // Whether the database changes row AID of ATBL in its own name now
        // (a sum, a user's own flag): such a row is not checked.
        QStringLiteral("create or alter function VMX_MARKED (ATBL varchar(63), AID integer) returns smallint\r\n"
                       "as\r\n"
                       "begin\r\n"
                       "  if (exists(select 1 from VMX_SYSUPD S where S.TBL = :ATBL and S.ID = :AID)) then\r\n"
                       "    return 1;\r\n"
                       "  return 0;\r\n"
                       "end"),
        // The decision on a row of business object AOBJ whose owner is AOWN
        // (null: none) for the engine's current user. AACT: 1 add, 2 change,
        // 3 delete, 4 change a line under it (the row is a master). The
        // guard triggers call it for the row and for each master above it.
        QStringLiteral("create or alter procedure VMX_DECIDE (AOBJ integer, AACT smallint, AOWN integer)\r\n"
                       "as\r\n"
                       "declare u integer;\r\n"
                       "declare lvl smallint;\r\n"
                       "begin\r\n"
                       "  u = VMX_ME();\r\n"
                       "  if (u is null) then\r\n"
                       "    exit;\r\n"
                       "  if (AACT = 1) then\r\n"
                       "  begin\r\n"
                       "    if (not exists(select 1 from UOA A where A.USR_ID = :u and A.OBJ_ID = :AOBJ and "
                       "A.UOA_ADD = 1)) then\r\n"
                       "      exception VMX_DENIED 'У вас нет доступа добавлять здесь записи.';\r\n"
                       "    exit;\r\n"
                       "  end\r\n"
                       "  lvl = VMX_LEVEL_OF(u, AOBJ, AOWN);\r\n"
                       "  if (AACT = 3 and lvl < 6) then\r\n"
                       "    exception VMX_DENIED 'У вас нет доступа удалить эту запись.';\r\n"
                       "  if (AACT = 2 and lvl < 5) then\r\n"
                       "    exception VMX_DENIED 'У вас нет доступа изменить эту запись.';\r\n"
                       "  if (AACT = 4 and lvl < 5) then\r\n"
                       "    exception VMX_DENIED 'У вас нет доступа изменять строки этой записи.';\r\n"
                       "end"),
        // A sum column written by anybody but its triggers: administrators
        // only (the configurator computes a new sum field's values).
        QStringLiteral("create or alter procedure VMX_DECIDE_SUMS\r\n"
                       "as\r\n"
                       "declare u integer;\r\n"
                       "begin\r\n"
                       "  u = VMX_ME();\r\n"
                       "  if (u is null or VMX_IS_ADMIN(u) = 1) then\r\n"
                       "    exit;\r\n"
                       "  exception VMX_DENIED 'Итоги по строкам считает база данных: вручную их не изменить.';\r\n"
                       "end"),
        // The decision on a row of the catalogue, the users and rights, or a
        // table the catalogue does not describe (AOBJ null): administrators
        // only; the groups of a hierarchical object (ATREE 1) also whoever
        // may change that object's groups.
        QStringLiteral("create or alter procedure VMX_DECIDE_META (AOBJ integer, ATREE smallint, AACT smallint)\r\n"
                       "as\r\n"
                       "declare u integer;\r\n"
                       "begin\r\n"
                       "  u = VMX_ME();\r\n"
                       "  if (u is null or VMX_IS_ADMIN(u) = 1) then\r\n"
                       "    exit;\r\n"
                       "  if (AOBJ is not null and ATREE = 1 and AACT <> 4 and exists(select 1 from DEP D "
                       "join FLD F on F.FLD_ID = D.FLD_ID join OBJ O on O.OBJ_ID = F.OBJ_ID "
                       "join UOA A on A.OBJ_ID = O.OBJ_ID and A.USR_ID = :u "
                       "where D.OBJ_ID = :AOBJ and coalesce(O.OBJ_HASTREE, 0) = 1 and coalesce(O.OBJ_META, 0) = 0 "
                       "and A.UOA_TREE = 1)) then\r\n"
                       "    exit;\r\n"
                       "  if (AOBJ is not null and ATREE = 1) then\r\n"
                       "    exception VMX_DENIED 'У вас нет доступа изменять группы.';\r\n"
                       "  exception VMX_DENIED 'Каталог, пользователей и права изменяет только администратор.';\r\n"
                       "end"),
        // The current user, having set his own new password, clears his
        // flag that asked for one; nothing else of his row.
        QStringLiteral("create or alter procedure VMX_PWCHANGED\r\n"
                       "as\r\n"
                       "declare u integer;\r\n"
                       "begin\r\n"
                       "  u = VMX_USER_ID();\r\n"
                       "  if (u is null) then\r\n"
                       "    exit;\r\n"
                       "  insert into VMX_SYSUPD (TBL, ID) values ('USR', :u);\r\n"
                       "  update USR set USR_PWCHANGE = 0 where USR_ID = :u;\r\n"
                       "  delete from VMX_SYSUPD where TBL = 'USR' and ID = :u;\r\n"
                       "end"),
    };
    return statements;
}
