select id, name, price, ripe, picked from fruit
insert into fruit values (4, 'plum', 2.5)
delete from fruit
select nothing
\format csv
select id, name, price, ripe, picked from fruit
\format aligned
select count(*) from fruit
version
exit
