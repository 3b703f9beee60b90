attribute vec3 binormal;
attribute vec3 tangent;
varying vec2 v_texture_coord;
varying vec3 v_tbn_light_dir;
void main()
{
	v_texture_coord = gl_MultiTexCoord0.xy;
	vec4 eye_vertex = gl_ModelViewMatrix*gl_Vertex;
	vec4 eye_light_position = (gl_LightSource[0]).position;
	v_tbn_light_dir = normalize(eye_light_position.xyz-eye_vertex.xyz*eye_light_position.w)*mat3((gl_NormalMatrix*tangent), (gl_NormalMatrix*binormal), (gl_NormalMatrix*gl_Normal));
	gl_Position = gl_ProjectionMatrix*eye_vertex;
}
//// fragment
uniform sampler2D normal_map;
uniform sampler2D diffuse_map;
varying vec2 v_texture_coord;
varying vec3 v_tbn_light_dir;
void main()
{
	vec4 diffuse_sample = texture2D(diffuse_map, v_texture_coord);
	gl_FragColor = vec4(((gl_LightModel.ambient.rgb*gl_FrontMaterial.ambient.rgb*diffuse_sample.rgb)+((max(dot((texture2D(normal_map, v_texture_coord).xyz*2.0-1.0), normalize(v_tbn_light_dir)), 0.0)*(gl_LightSource[0]).diffuse.rgb)*gl_FrontMaterial.diffuse.rgb*diffuse_sample.rgb)), (gl_FrontMaterial.diffuse.a*diffuse_sample.a));
}
